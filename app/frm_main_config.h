#pragma once

#include <memory>

#include "app/frm_main.h"
#include "config/config_page.h"
#include "config/config_transfer.h"
#include "config/cv_image.h"

struct frm_main::ConfigState {
    CvImage image;               // the configuration image (CvImage)
    ConfigPage* page = nullptr;  // pic_konfiguration_fahrtregler, inside pic_konfiguration
};
