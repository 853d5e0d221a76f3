#include "app/ssh/sftp/reveal_in_file_manager.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <functional>

#include "core/blocking.h"
#include "platform/process.h"

namespace kelmo::app {
namespace {

bool file_manager_shows(const std::filesystem::path& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path.string())).toString()} << QString();
    return bus.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

void reveal_in_file_manager(const std::filesystem::path& path) {
    // A file manager started on demand by the bus can take a while to answer:
    // the window never waits for it.
    core::spawn_blocking(std::function<void()>([path] {
        if (!file_manager_shows(path)) (void)platform::open_with_default(path.parent_path().string());
    }));
}

}  // namespace kelmo::app
