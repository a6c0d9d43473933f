/*
 * Rebuilds the whole menu from the model at each call and descends into popups with the same
 * callback, so no mark or greying survives from an earlier state.
 */
#include "qt/menu_renderer.h"

#include <QActionGroup>

#include "qt/qt_text.h"

namespace vantorelle {

void render_menu(QMenu& menu, const std::vector<MenuItem>& items,
                 const std::function<void(int)>& on_command) {
    // Deletes the actions the menu owns, so on_command must not render this same menu again
    // directly from a click.
    menu.clear();
    QActionGroup* radios = nullptr;
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            // A separator or popup ends a run of radio items; those after it form a new group and
            // can be checked independently.
            radios = nullptr;
            continue;
        }
        if (item.is_popup()) {
            QMenu* sub = menu.addMenu(to_qstring(item.text));
            sub->setEnabled(!item.greyed);
            render_menu(*sub, item.items, on_command);
            radios = nullptr;
            continue;
        }
        QAction* action = menu.addAction(to_qstring(item.text));
        action->setData(item.command);
        action->setEnabled(!item.greyed);
        if (item.mark != MenuMark::None) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (item.mark == MenuMark::Radio) {
            // A radio mark draws as a dot; the group is only for its look, the model decides.
            if (!radios) radios = new QActionGroup(&menu);
            radios->addAction(action);
        }
        if (item.command != 0) {
            // Number and callback are copied, since the model may be gone by the time of the
            // click.
            const int command = item.command;
            QObject::connect(action, &QAction::triggered, &menu,
                             [on_command, command] { on_command(command); });
        }
    }
}

}  // namespace vantorelle
