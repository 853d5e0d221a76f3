#pragma once
// Pictures for img elements: decoded off the UI thread (PNG, JPEG, GIF's
// first frame, BMP, SVG; WebP where Qt's image plugin is installed) and
// cached by key for the life of the cache.
#include <QtGui/QImage>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "gui/geometry.h"
#include "gui/scene.h"

namespace kelmo::gui {

class AssetSource;

// A decoded picture. SVG documents stay vector: the painter renders them at
// the size they are drawn.
class DecodedImage {
public:
    DecodedImage(QImage raster, std::string key);
    DecodedImage(std::shared_ptr<const std::vector<std::uint8_t>> svg, Size size, std::string key);

    // Intrinsic size in px.
    Size size() const { return size_; }
    bool is_svg() const { return svg_ != nullptr; }
    const QImage& raster() const { return raster_; }
    const std::shared_ptr<const std::vector<std::uint8_t>>& svg() const { return svg_; }
    const std::string& key() const { return key_; }

private:
    QImage raster_;
    std::shared_ptr<const std::vector<std::uint8_t>> svg_;
    Size size_;
    std::string key_;
};

// Thread-safe; call from the UI thread.
class ImageCache {
public:
    enum class State { Missing, Loading, Ready, Failed };
    // Runs a decode job somewhere other than the UI thread.
    using Runner = std::function<void(std::function<void()>)>;

    // Decodes on the core runtime's blocking pool.
    ImageCache();
    explicit ImageCache(Runner runner);
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The picture, or null while it decodes or when it failed. The first
    // request of a key starts the decode; later ones only look.
    ImageHandle from_bytes(std::string key, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    ImageHandle from_file(std::string path);
    // Reads the asset now (embedded assets are in memory) and decodes it off
    // the UI thread. A missing asset fails at once.
    ImageHandle from_asset(const AssetSource& assets, std::string path);

    // Keys are "bytes:<key>", "file:<path>" and "asset:<path>".
    State state(std::string_view key) const;
    // Why a picture failed, for failed keys.
    std::optional<std::string> error(std::string_view key) const;
    // Called after each decode finishes (ready or failed): on the foreground
    // executor when one is installed, else on the decoding thread.
    void set_on_ready(std::function<void()> fn);
    // Blocks until no decode is pending (tests, captures).
    void wait_idle() const;
    // Forgets a picture so the next request decodes it again.
    void remove(std::string_view key);
    // Decoded pictures beyond this many bytes are dropped, least recently
    // requested first (default 256 MiB); failures are kept.
    void set_byte_budget(std::size_t bytes);
    std::size_t bytes_held() const;

private:
    struct Shared;
    ImageHandle request(std::string key, std::function<Result<ImageHandle>()> job);

    std::shared_ptr<Shared> shared_;
    Runner runner_;
};

// Decodes now, on the calling thread. Used by the cache's jobs.
Result<ImageHandle> decode_image(const std::vector<std::uint8_t>& bytes, const std::string& key);

}  // namespace kelmo::gui
