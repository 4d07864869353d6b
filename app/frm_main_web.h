#pragma once

#include <QPointer>
#include <QThread>

#include "app/frm_info.h"
#include "app/frm_main.h"
#include "platform/http_client.h"

struct frm_main::WebState {
    ~WebState();
    QPointer<frm_info> about;         // the about box while it is open
    bool upload_running = false;      // F10 does not start a second upload while one runs
    HttpLimits upload_limits;         // bounds of the upload request
    QPointer<QThread> upload_thread;  // the running upload's request
};
