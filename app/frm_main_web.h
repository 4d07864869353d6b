#pragma once

#include <QPointer>

#include "app/frm_info.h"
#include "app/frm_main.h"
#include "platform/http_client.h"

struct frm_main::WebState {
    QPointer<frm_info> about;     // the about box while it is open
    bool upload_running = false;  // F10 does not start a second upload inside the first one's wait
    HttpLimits upload_limits;     // bounds of the upload request
};
