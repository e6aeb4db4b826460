// SPDX-License-Identifier: MIT
#include "app/AppResources.h"

#include <QFile>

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

std::string ExampleSource() {
    InitResources();
    QFile file(":/example-config.ini");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

}  // namespace pw::app
