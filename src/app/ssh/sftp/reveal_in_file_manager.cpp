#include "app/ssh/sftp/reveal_in_file_manager.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include "platform/process.h"

namespace kelmo::app {

void reveal_in_file_manager(const std::filesystem::path& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path.string())).toString()} << QString();
        // Without a file manager on the bus the call fails at once; nothing waits for a reply otherwise.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    (void)platform::open_with_default(path.parent_path().string());
}

}  // namespace kelmo::app
