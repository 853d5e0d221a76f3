/*
 * Decodes pictures and caches them by key, with the decoding done in jobs handed to a runner. The
 * from_* methods build a prefixed key and call request, which returns a finished image or starts a
 * job and returns null; the job ends in Shared::finish, which stores the result, evicts old images
 * over the byte budget and calls on_ready. Callers then ask again to get the image. One mutex
 * guards the shared state, and it is not held while a job or the callback runs.
 */
#include "gui/image_cache.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>
#include <QtSvg/QSvgRenderer>
#include <chrono>
#include <fstream>
#include <iterator>

#include "core/executor.h"
#include "core/runtime.h"
#include "gui/asset_source.h"

namespace kelmo::gui {

// size_ is computed from raster_, since the parameter has been moved from by then. Members are
// initialised in declaration order, so raster_ must be declared before size_.
DecodedImage::DecodedImage(QImage raster, std::string key)
    : raster_(std::move(raster)),
      size_{static_cast<float>(raster_.width()), static_cast<float>(raster_.height())},
      key_(std::move(key)) {}

DecodedImage::DecodedImage(std::shared_ptr<const std::vector<std::uint8_t>> svg, Size size, std::string key)
    : svg_(std::move(svg)), size_(size), key_(std::move(key)) {}

namespace {

bool looks_like_svg(const std::vector<std::uint8_t>& bytes) {
    // Only the first 512 bytes are searched, so a long file costs no more than a short one.
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 512));
    // Skips leading whitespace and the bytes of a UTF-8 byte order mark, in whatever order they
    // come.
    std::size_t i = head.find_first_not_of(" \t\r\n\xef\xbb\xbf");
    if (i == std::string_view::npos) return false;
    head.remove_prefix(i);
    // An XML declaration or a comment may open other documents too, so those also need an "<svg"
    // within the searched bytes.
    return head.starts_with("<svg") || ((head.starts_with("<?xml") || head.starts_with("<!--")) &&
                                        head.find("<svg") != std::string_view::npos);
}

}  // namespace

Result<ImageHandle> decode_image(const std::vector<std::uint8_t>& bytes, const std::string& key) {
    // fromRawData doesn't copy, so data must not be used after bytes is gone.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    if (looks_like_svg(bytes)) {
        QSvgRenderer renderer(data);
        if (!renderer.isValid()) return make_error("The picture is not a readable SVG document");
        QSizeF s = renderer.viewBoxF().size();
        // The document's default size wins over the view box when it is valid.
        if (renderer.defaultSize().isValid()) s = renderer.defaultSize();
        // An SVG is kept as source, not pixels. The copy is needed because the caller's vector may
        // not outlive the image.
        auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes);
        return ImageHandle(std::make_shared<const DecodedImage>(
            std::move(copy), Size{static_cast<float>(s.width()), static_cast<float>(s.height())}, key));
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);  // EXIF orientation
    QImage image = reader.read();   // the first frame of animations
    if (image.isNull()) return make_error("The picture could not be decoded: " + reader.errorString().toStdString());
    // One common format, at 4 bytes a pixel: a 100 x 50 picture counts as 20000 bytes against the
    // budget.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return ImageHandle(std::make_shared<const DecodedImage>(std::move(image), key));
}

// Held by shared_ptr from both the cache and its jobs. An entry's image is null unless its state
// is Ready.
struct ImageCache::Shared {
    struct Entry {
        State state = State::Loading;
        ImageHandle image;
        std::string error;
        std::uint64_t used = 0;
    };
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::unordered_map<std::string, Entry> entries;
    // Jobs counted by request and not yet finished; idle is signalled as this goes down.
    int pending = 0;
    std::function<void()> on_ready;
    // A use counter, not a time: a larger stamp in Entry::used means more recently used.
    std::uint64_t clock = 0;
    std::size_t bytes = 0;
    std::size_t budget = std::size_t{256} << 20;

    // The same measure is used to add and to subtract, which keeps bytes equal to the sum over the
    // Ready entries.
    static std::size_t size_of(const ImageHandle& image) {
        if (!image) return 0;
        return image->is_svg() ? image->svg()->size() : static_cast<std::size_t>(image->raster().sizeInBytes());
    }
    // Caller holds the mutex. Keeps `keep` even when it alone is over budget.
    void trim(const std::string& keep) {
        // Drops the least recently used Ready entry until the total fits. With a budget of 100 and
        // images of 60, 30 and 40 bytes, the total of 130 falls to 70 if the 60 is oldest. Loading
        // and failed entries hold no bytes, so they are passed over.
        while (bytes > budget) {
            auto victim = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->second.state == State::Ready && it->first != keep &&
                    (victim == entries.end() || it->second.used < victim->second.used))
                    victim = it;
            // Nothing more can go, so the total stays over budget; without this return the loop
            // would erase end().
            if (victim == entries.end()) return;
            bytes -= size_of(victim->second.image);
            entries.erase(victim);
        }
    }

    void finish(const std::string& key, Result<ImageHandle> result) {
        std::function<void()> notify;
        {
            std::lock_guard lock(mutex);
            auto& e = entries[key];
            if (result.ok()) {
                e.state = State::Ready;
                e.image = std::move(result).value();
                e.used = ++clock;
                bytes += size_of(e.image);
                trim(key);
            } else {
                e.state = State::Failed;
                e.error = result.error().chain();
            }
            --pending;
            // Copied under the lock but called after it is released, so the callback can use the
            // cache without deadlocking.
            notify = on_ready;
        }
        // Waiters wake before the callback is run or posted, so wait_idle may return ahead of it.
        idle.notify_all();
        if (!notify) return;
        if (auto life = core::foreground_life())
            life->post(std::move(notify));  // dropped if the UI is gone meanwhile
        else
            notify();
    }
};

ImageCache::ImageCache() : ImageCache([](std::function<void()> job) { core::spawn_blocking(std::move(job)); }) {}

ImageCache::ImageCache(Runner runner) : shared_(std::make_shared<Shared>()), runner_(std::move(runner)) {}

// Decodes still running when the cache goes (at exit) would use the image
// plugins while Qt is torn down; give them a moment to finish first.
ImageCache::~ImageCache() {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait_for(lock, std::chrono::seconds(2), [&] { return shared_->pending == 0; });
}

// The first request for a key inserts a Loading entry, and later ones find it and start no second
// job. Null means either loading or failed; state() tells them apart. A failed entry stays, so the
// key is not tried again until remove() is called.
ImageHandle ImageCache::request(std::string key, std::function<Result<ImageHandle>()> job) {
    {
        std::lock_guard lock(shared_->mutex);
        auto it = shared_->entries.find(key);
        if (it != shared_->entries.end()) {
            it->second.used = ++shared_->clock;
            return it->second.image;
        }
        shared_->entries.emplace(key, Shared::Entry{});
        // Counted before the job is handed over, so wait_idle can't miss a job that hasn't
        // started.
        ++shared_->pending;
    }
    // The job holds the shared state, not the cache: a cache dropped
    // mid-decode leaves the job to finish into nothing.
    runner_([shared = shared_, key = std::move(key), job = std::move(job)] { shared->finish(key, job()); });
    // Null even if the runner ran the job inline; the next request returns the image.
    return nullptr;
}

ImageHandle ImageCache::from_bytes(std::string key, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    // The prefix keeps equal names from different sources apart, and state(), error() and remove()
    // expect the key with it.
    std::string full = "bytes:" + key;
    return request(full, [bytes = std::move(bytes), full] {
        if (!bytes) return Result<ImageHandle>(make_error("The picture has no data"));
        return decode_image(*bytes, full);
    });
}

ImageHandle ImageCache::from_file(std::string path) {
    std::string full = "file:" + path;
    // The file is opened inside the job, so a slow disk doesn't hold up the caller when the runner
    // uses another thread.
    return request(full, [path = std::move(path), full]() -> Result<ImageHandle> {
        std::ifstream in(path, std::ios::binary);
        if (!in) return make_error("The picture " + path + " could not be read");
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return decode_image(bytes, full);
    });
}

ImageHandle ImageCache::from_asset(const AssetSource& assets, std::string path) {
    std::string full = "asset:" + path;
    {
        // Looked up first so that a known asset isn't loaded again.
        std::lock_guard lock(shared_->mutex);
        if (auto it = shared_->entries.find(full); it != shared_->entries.end()) {
            it->second.used = ++shared_->clock;
            return it->second.image;
        }
    }
    // Loaded on the caller's thread and outside the lock; only the decoding goes to the runner.
    // request() repeats the lookup, as another thread may have added the key meanwhile.
    auto bytes = assets.load(path);
    if (!bytes) {
        std::lock_guard lock(shared_->mutex);
        shared_->entries[full] = Shared::Entry{State::Failed, nullptr, "There is no asset " + path};
        return nullptr;
    }
    return request(full, [bytes = std::move(*bytes), full] { return decode_image(bytes, full); });
}

ImageCache::State ImageCache::state(std::string_view key) const {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->entries.find(std::string(key));
    return it == shared_->entries.end() ? State::Missing : it->second.state;
}

std::optional<std::string> ImageCache::error(std::string_view key) const {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->entries.find(std::string(key));
    if (it == shared_->entries.end() || it->second.state != State::Failed) return std::nullopt;
    return it->second.error;
}

void ImageCache::set_on_ready(std::function<void()> fn) {
    std::lock_guard lock(shared_->mutex);
    shared_->on_ready = std::move(fn);
}

void ImageCache::wait_idle() const {
    // Has no time limit, unlike the destructor. A job that called this would wait for itself,
    // since it is counted until finish().
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [&] { return shared_->pending == 0; });
}

void ImageCache::remove(std::string_view key) {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->entries.find(std::string(key));
    // A loading entry must stay: without it a new request would start a second job, and both would
    // add their bytes for one entry.
    if (it == shared_->entries.end() || it->second.state == State::Loading) return;
    shared_->bytes -= Shared::size_of(it->second.image);
    shared_->entries.erase(it);
}

void ImageCache::set_byte_budget(std::size_t bytes) {
    std::lock_guard lock(shared_->mutex);
    shared_->budget = bytes;
    // Applies a smaller budget at once rather than after the next decode.
    shared_->trim({});
}

std::size_t ImageCache::bytes_held() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->bytes;
}

}  // namespace kelmo::gui
