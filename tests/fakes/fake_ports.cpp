#include "fakes/fake_ports.h"
