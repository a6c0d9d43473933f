// Renders a core menu model into a QMenu: texts, greying, check and radio marks, separators and
// popups. Each action carries its command number in data(); choosing it calls `on_command`.
#pragma once

#include <QMenu>
#include <functional>

#include "model/menu_model.h"

namespace vantorelle {

void render_menu(QMenu& menu, const std::vector<MenuItem>& items, const std::function<void(int)>& on_command);

}  // namespace vantorelle
