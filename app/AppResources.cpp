// SPDX-License-Identifier: MIT
#include "app/AppResources.h"

static void InitResourcesOnce() { Q_INIT_RESOURCE(resources); }

namespace pw::app {

void InitResources() {
    static const bool done = (InitResourcesOnce(), true);
    (void)done;
}

QIcon ApplicationIcon() {
    InitResources();
    QIcon icon;
    for (int size : {48, 32, 24, 16})
        icon.addFile(QString(":/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace pw::app
