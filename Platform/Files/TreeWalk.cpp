/*
 * Walks a folder tree depth first with an explicit stack instead of recursion, reporting folders
 * and other entries through callbacks. Each folder is listed completely and closed before the next
 * is opened, so one directory handle is open at a time at any depth.
 */
#include "Files/TreeWalk.h"

#include "Files/FileTimes.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace qf::files {

bool isSkippedFolderName(const QString& name) {
    return name.startsWith(u'.') || name.endsWith(QStringLiteral(".download"), Qt::CaseInsensitive);
}

namespace {

bool isFolderEntry(const QString& path, const dirent* e, bool& isLink) {
    isLink = false;
    if (e->d_type == DT_DIR) return true;
    if (e->d_type == DT_LNK) { isLink = true; return false; }
    if (e->d_type != DT_UNKNOWN) return false;
    // Some file systems leave the entry type unknown. lstat, unlike stat, looks at a link itself,
    // so a link to a folder is still not entered.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    isLink = S_ISLNK(st.st_mode);
    return S_ISDIR(st.st_mode);
}

} // namespace

bool walkTree(const QString& root, const std::function<void(const QString&)>& onFolder,
              const std::function<void(const QString&)>& onFile, const std::function<bool()>& stopped) {
    // The last pushed is walked first: for subfolders a and b, b is pushed before a, so a and
    // everything below it comes before b.
    std::vector<QString> stack{root};
    bool first = true;
    while (!stack.empty()) {
        if (stopped && stopped()) break;
        const QString folder = stack.back();
        stack.pop_back();
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir) {
            // Only the root's failure is reported; a subfolder that cannot be opened is skipped.
            if (first) return false;
            continue;
        }
        first = false;
        onFolder(folder);
        std::vector<QString> subfolders;
        while (const dirent* e = ::readdir(dir)) {
            // Plain files cost nothing when nobody asks for them.
            if (!onFile && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
            const QByteArray raw(e->d_name);
            if (raw == "." || raw == "..") continue;
            if (!isRepresentable(raw)) continue;
            const QString name = QFile::decodeName(raw);
            const QString path = folder + u'/' + name;
            bool isLink = false;
            if (isFolderEntry(path, e, isLink)) {
                if (!isSkippedFolderName(name)) subfolders.push_back(path);
            } else if (onFile) {
                onFile(path);
            }
        }
        ::closedir(dir);
        // Reverse so folders are visited in listing order.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) stack.push_back(*it);
    }
    return true;
}

} // namespace qf::files
