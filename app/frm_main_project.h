#pragma once

#include "app/frm_main.h"

struct frm_main::ProjectState {
};
