#pragma once
// The local voice model's files: the catalogue of one pinned revision, and a
// store that tells whether every file is present, downloads the missing ones
// one after another, and removes the model. The files on disk are the state.
#include "Announcer/AnnouncerError.h"
#include "Announcer/SupertonicSettings.h"
#include "Net/HttpClient.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::announcer {

struct SupertonicFile {
    std::string path;   // relative to the model folder
    std::int64_t bytes; // a round figure that weighs the progress only
    std::string sha256; // lower-case hex; empty when not known yet
};

struct SupertonicCatalog {
    static const std::vector<SupertonicFile>& files();
    static constexpr std::int64_t totalBytes = 401301000;
    static constexpr std::string_view repository = "supertone-oss-archive/supertonic-3";
    static constexpr std::string_view revision = "aafc6e32416a594460b32413efc49d7fe4ce6d46";
    // The model hub's HTTPS origin.
    static const std::string& hubBaseURL();
    // base + "/" + repository + "/resolve/" + revision + "/" + path.
    static std::string remoteURL(std::string_view path, std::string_view base = hubBaseURL());

    // M1…M5, then F1…F5.
    static const std::vector<SupertonicVoice>& voices();
    // The panel's picker: es, en, pt, fr, it, and "na" (Auto / mixed).
    static const std::vector<SupertonicLanguage>& languages();
    // The 32 codes the model accepts.
    static const std::vector<std::string_view>& allLanguageCodes();
    static bool isSupportedLanguage(std::string_view code);
};

class SupertonicModelStore {
public:
    explicit SupertonicModelStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    // Every file present with at least 1 byte. Read on every call.
    bool isInstalled() const { return isInstalled(SupertonicCatalog::files()); }
    bool isInstalled(const std::vector<SupertonicFile>& files) const;

    using Progress = std::function<void(double fraction)>;
    // Fetches each missing file into "<dest>.part" and renames it into place,
    // so a file is only ever whole; progress after every entry, on this
    // thread. Blocking, for a worker thread. Failures: SupertonicError's
    // `download`, or a file system error handed on.
    Result<void> download(net::HttpClient& session, const Progress& progress,
                          const CancellationToken& token = CancellationToken(),
                          const std::vector<SupertonicFile>& files = SupertonicCatalog::files(),
                          std::string_view baseURL = SupertonicCatalog::hubBaseURL()) const;

    // Deletes the folder with everything in it; a missing folder is an error.
    Result<void> remove() const;

private:
    std::filesystem::path directory_;
};

} // namespace qf::announcer
