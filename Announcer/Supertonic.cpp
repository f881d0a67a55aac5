/*
 * Builds the list of model files and their addresses, and keeps a folder in step with it. A
 * download walks the list in order, skips what is already on disk and streams the others through a
 * PartFile, hashing as the bytes arrive. A file takes its final name only after the status, the
 * hash where one is given, and the sync have passed. A failure stops the run but leaves earlier
 * files in place, so the next call goes on from there.
 */
#include "Announcer/Supertonic.h"

#include "Announcer/Folders.h"
#include "Core/Decimal.h"
#include "Core/Log.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace qf::announcer {

namespace {

constexpr const char* kHubBaseURL = "https://huggingface.co";

bool hasBytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The error is tested first because a failed file_size returns a huge value that would pass
    // for a size. A zero-byte file counts as missing and is fetched again.
    return !ec && size >= 1;
}

// Makes a rename inside the folder durable. Best effort: a failure here is ignored.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Owns the temporary file and its descriptor. Unless keep() was called, the destructor deletes the
// file, so each early return in download cleans up after itself.
class PartFile {
public:
    explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) error_ = errno;
    }
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }

    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

    bool write(const char* data, std::size_t size) {
        while (size > 0) {
            // One call may take fewer bytes than asked, so the loop moves on by what was written;
            // a call interrupted by a signal is simply repeated.
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    // Synced and closed; the caller renames it.
    bool finish() {
        // Close is checked too, since it can report a write error that came late.
        if (::fdatasync(fd_) != 0 || ::close(fd_) != 0) {
            error_ = errno;
            fd_ = -1;
            return false;
        }
        // Cleared so that the destructor does not close the same number again, which might by then
        // belong to another file.
        fd_ = -1;
        return true;
    }
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    int error_ = 0;
    bool kept_ = false;
};

std::unexpected<Error> downloadFailure(std::string message) {
    return std::unexpected(Error(SupertonicError::download(std::move(message))));
}

} // namespace

const std::vector<SupertonicFile>& SupertonicCatalog::files() {
    // Built once on first use, and C++ makes that thread-safe. The sizes add up to 398301000 for
    // the six model files plus 10 × 300000 for the voices, which is totalBytes; keep the two in
    // step.
    static const std::vector<SupertonicFile> all = [] {
        std::vector<SupertonicFile> f{
            {"onnx/tts.json", 1000, {}},
            {"onnx/unicode_indexer.json", 300000, {}},
            {"onnx/duration_predictor.onnx", 3700000, {}},
            {"onnx/text_encoder.onnx", 36400000, {}},
            {"onnx/vector_estimator.onnx", 256500000, {}},
            {"onnx/vocoder.onnx", 101400000, {}},
        };
        for (const char* voice : {"M1", "M2", "M3", "M4", "M5", "F1", "F2", "F3", "F4", "F5"})
            f.push_back({std::string("voice_styles/") + voice + ".json", 300000, {}});
        return f;
    }();
    return all;
}

const std::string& SupertonicCatalog::hubBaseURL() {
    static const std::string url = kHubBaseURL;
    return url;
}

std::string SupertonicCatalog::remoteURL(std::string_view path, std::string_view base) {
    // Nothing is escaped or normalised: the path must already be fit for a URL, and the base must
    // not end in a slash.
    std::string url(base);
    url += "/";
    url += repository;
    url += "/resolve/";
    url += revision;
    url += "/";
    url += path;
    return url;
}

bool SupertonicModelStore::isInstalled(const std::vector<SupertonicFile>& files) const {
    // Looks at presence and size only, never at a hash, and stops at the first missing file. An
    // empty list counts as installed.
    return std::ranges::all_of(files, [&](const SupertonicFile& f) { return hasBytes(directory_ / f.path); });
}

Result<void> SupertonicModelStore::download(net::HttpClient& session, const Progress& progress,
                                            const CancellationToken& token, const std::vector<SupertonicFile>& files,
                                            std::string_view baseURL) const {
    std::int64_t total = 0;
    for (const auto& f : files) total += f.bytes;
    std::int64_t done = 0;
    auto report = [&] {
        // The sum is capped, so progress stays within 1. Once the first five catalogue entries are
        // done, it is 296901000 / 401301000, about 0.74. A list whose sizes sum to zero reports 1.
        done = std::min(done, total);
        if (progress) progress(total > 0 ? std::min(double(done) / double(total), 1.0) : 1.0);
    };

    for (const auto& file : files) {
        const auto dest = directory_ / file.path;
        if (hasBytes(dest)) {
            // A file already there counts in full, so a resumed run starts with the progress it
            // had earned.
            done += file.bytes;
            report();
            continue;
        }
        if (auto made = makeFolders(dest.parent_path()); !made) return std::unexpected(made.error());

        // A .part left by an interrupted run is replaced: every file restarts.
        auto partPath = dest;
        partPath += ".part";
        PartFile part(partPath);
        if (!part.isOpen()) return std::unexpected(fileError("write", partPath, {part.error(), std::generic_category()}));

        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::int64_t received = 0;
        const net::ChunkSink sink = [&](const char* data, std::size_t size) {
            // Bytes are hashed only after they are written, so the digest describes what went to
            // the file. False tells the client that the write failed.
            if (!part.write(data, size)) return false;
            hash.addData(QByteArrayView(data, qsizetype(size)));
            received += std::int64_t(size);
            return true;
        };
        auto status = session.download(SupertonicCatalog::remoteURL(file.path, baseURL), token, sink);
        // Asked before the client's own result, so a full disk is reported as a file error and not
        // as a failed download.
        if (part.error() != 0) return std::unexpected(fileError("write", dest, {part.error(), std::generic_category()}));
        if (!status) return downloadFailure(status.error().message);
        if (*status < 200 || *status > 299) return downloadFailure("HTTP " + qf::decimal(*status) + " for " + file.path);
        const std::string digest = hash.result().toHex().toStdString();
        if (!file.sha256.empty() && digest != file.sha256) return downloadFailure("checksum mismatch for " + file.path);
        // The data is synced before the rename; in the other order, a power cut could leave the
        // final name on incomplete contents.
        if (!part.finish()) return std::unexpected(fileError("write", dest, {part.error(), std::generic_category()}));

        std::error_code ec;
        // Clears a zero-byte leftover. Its error is overwritten by the rename's, which alone
        // decides the outcome.
        std::filesystem::remove(dest, ec);
        std::filesystem::rename(partPath, dest, ec);
        if (ec) return std::unexpected(fileError("move into place", dest, ec));
        part.keep();
        syncFolder(dest.parent_path());
        log::info(log::Category::Supertonic, "Fetched " + file.path + ": " + qf::decimal(received) +
                                                 " bytes, sha256 " + digest);
        done += file.bytes;
        report();
    }
    log::info(log::Category::Supertonic, "Supertonic model ready");
    return {};
}

Result<void> SupertonicModelStore::remove() const {
    std::error_code ec;
    // The link itself is examined, so a dangling symlink counts as present. The test is needed
    // because remove_all treats a missing path as success.
    const bool present = std::filesystem::exists(std::filesystem::symlink_status(directory_, ec));
    if (!present) return std::unexpected(fileError("remove", directory_, std::make_error_code(std::errc::no_such_file_or_directory)));
    std::filesystem::remove_all(directory_, ec);
    if (ec) return std::unexpected(fileError("remove", directory_, ec));
    return {};
}

} // namespace qf::announcer
