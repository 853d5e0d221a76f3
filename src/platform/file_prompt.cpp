#include "platform/file_prompt.h"

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringList>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <memory>
#include <utility>

#include "platform/file_prompt_formats.h"

namespace kelmo::platform {

// --- the fake ---------------------------------------------------------------------

void FakeFilePrompter::open_files(OpenFileRequest request, std::function<void(OpenFileResult)> done) {
    open_requests.push_back(std::move(request));
    if (next_open_ < open_answers.size())
        done(open_answers[next_open_++]);
    else
        done(std::optional<std::vector<std::filesystem::path>>());
}

void FakeFilePrompter::save_file(SaveFileRequest request, std::function<void(SaveFileResult)> done) {
    save_requests.push_back(std::move(request));
    if (next_save_ < save_answers.size())
        done(save_answers[next_save_++]);
    else
        done(std::optional<std::filesystem::path>());
}

// --- the desktop's ----------------------------------------------------------------

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

}  // namespace

// Receives the portal's Response signal for one request.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    explicit PortalRequest(QObject* parent) : QObject(parent) {}
    std::function<void(unsigned, const QVariantMap&)> on_response;

public Q_SLOTS:
    void response(uint code, const QVariantMap& results) {
        if (auto f = std::exchange(on_response, nullptr)) f(code, results);
    }
};

namespace {

std::vector<std::string> uris_of(const QVariantMap& results) {
    QVariant v = results.value("uris");
    QStringList list;
    if (v.canConvert<QDBusArgument>())
        qvariant_cast<QDBusArgument>(v) >> list;
    else
        list = v.toStringList();
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

struct ZenityOutput {
    int exit_code = 0;
    std::string out, err;
};

class DesktopFilePrompter final : public FilePrompter {
public:
    ~DesktopFilePrompter() override { *alive_ = false; }

    void open_files(OpenFileRequest request, std::function<void(OpenFileResult)> done) override {
        auto call = portal_open_call(request, next_token());
        ask(
            std::move(call), [done](unsigned code, std::vector<std::string> uris) { done(decode_portal_open(code, uris)); },
            [this, request, done] {
                run_zenity(zenity_open_argv(request), [done](Result<ZenityOutput> r) {
                    if (!r) return done(r.error());
                    done(decode_zenity_open(r->exit_code, r->out, r->err));
                });
            });
    }

    void save_file(SaveFileRequest request, std::function<void(SaveFileResult)> done) override {
        auto call = portal_save_call(request, next_token());
        ask(
            std::move(call), [done](unsigned code, std::vector<std::string> uris) { done(decode_portal_save(code, uris)); },
            [this, request, done] {
                run_zenity(zenity_save_argv(request), [done](Result<ZenityOutput> r) {
                    if (!r) return done(r.error());
                    done(decode_zenity_save(r->exit_code, r->out, r->err));
                });
            });
    }

private:
    QString next_token() {
        return QString("kelmo_%1_%2").arg(++counter_).arg(QRandomGenerator::global()->generate());
    }

    // The portal when it answers the call, else `fallback`.
    void ask(PortalCall call, std::function<void(unsigned, std::vector<std::string>)> answer,
             std::function<void()> fallback) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return fallback();
        auto* request = new PortalRequest(&owner_);
        auto path = std::make_shared<QString>(portal_request_path(bus.baseService(), call.options["handle_token"].toString()));
        auto listen = [bus, request](const QString& p, bool on) mutable {
            if (on)
                bus.connect(kPortalService, p, kRequest, "Response", request, SLOT(response(uint, QVariantMap)));
            else
                bus.disconnect(kPortalService, p, kRequest, "Response", request, SLOT(response(uint, QVariantMap)));
        };
        // Subscribed before the call, so that a quick answer is not missed.
        listen(*path, true);
        request->on_response = [alive = alive_, request, path, listen, answer](unsigned code,
                                                                             const QVariantMap& results) mutable {
            listen(*path, false);
            request->deleteLater();
            if (*alive) answer(code, uris_of(results));
        };
        QDBusMessage msg = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser, call.method);
        msg << QString() << call.title << call.options;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), request);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                         [alive = alive_, request, path, listen, fallback](QDBusPendingCallWatcher* w) mutable {
                             QDBusPendingReply<QDBusObjectPath> reply = *w;
                             w->deleteLater();
                             if (reply.isError()) {
                                 // No portal (or no file chooser in it).
                                 listen(*path, false);
                                 request->on_response = nullptr;
                                 request->deleteLater();
                                 if (*alive) fallback();
                                 return;
                             }
                             // Older portals answer on a path of their own.
                             QString actual = reply.value().path();
                             if (actual != *path) {
                                 listen(*path, false);
                                 *path = actual;
                                 listen(*path, true);
                             }
                         });
    }

    // zenity from its argv; asked once more without the button label when it refuses that.
    void run_zenity(std::vector<std::string> argv, std::function<void(Result<ZenityOutput>)> done) {
        run_zenity_once(argv, [this, alive = alive_, argv, done](Result<ZenityOutput> r) {
            if (!*alive) return;
            if (r) {
                if (auto plain = zenity_without_ok_label(argv, r->exit_code, r->err))
                    return run_zenity_once(std::move(*plain), done);
            }
            done(std::move(r));
        });
    }

    // zenity from its argv (no shell); its exit code and output.
    void run_zenity_once(std::vector<std::string> argv, std::function<void(Result<ZenityOutput>)> done) {
        auto* proc = new QProcess(&owner_);
        QStringList args;
        for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
        proc->setProgram(QString::fromStdString(argv[0]));
        proc->setArguments(args);
        proc->setStandardInputFile(QProcess::nullDevice());
        auto once = std::make_shared<std::function<void(Result<ZenityOutput>)>>(std::move(done));
        auto finish = [alive = alive_, once, proc](Result<ZenityOutput> r) {
            proc->deleteLater();
            auto f = std::exchange(*once, nullptr);
            if (f && *alive) f(std::move(r));
        };
        QObject::connect(proc, &QProcess::finished, proc, [proc, finish](int code, QProcess::ExitStatus status) {
            ZenityOutput out{status == QProcess::NormalExit ? code : -1, proc->readAllStandardOutput().toStdString(),
                             proc->readAllStandardError().toStdString()};
            finish(std::move(out));
        });
        QObject::connect(proc, &QProcess::errorOccurred, proc, [finish](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                finish(Error("no file dialog is available: the desktop portal did not answer and zenity could not be started"));
        });
        proc->start();
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject owner_;  // pending requests and programs; dropped with the prompter
    unsigned counter_ = 0;
};

}  // namespace

std::unique_ptr<FilePrompter> desktop_file_prompter() { return std::make_unique<DesktopFilePrompter>(); }

}  // namespace kelmo::platform

#include "file_prompt.moc"
