/*
 * Holds settings as one JSON object in memory and writes it to disk a little later. Setters change
 * the object, mark it dirty and post a delayed save; getters check the stored kind and never touch
 * the disk. Loading happens once, in the constructor, and a file that fails there is remembered as
 * unreadable, so that save() moves it aside before writing. An empty path turns the same code into
 * a store in memory.
 */
#include "Settings/UserDefaults.h"
#include "Settings/KeepAside.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace qf {

// Bytes are stored as {"base64": "..."}, an object no other setter writes.
static const QString kDataTag = QStringLiteral("base64");
static constexpr double kSaveDelaySeconds = 0.5;

// Shared so that a posted save can hold a weak pointer and find out whether the store still
// exists.
struct UserDefaults::State {
    QString path; // empty: in memory
    QJsonObject values;
    bool dirty = false;
    bool saveScheduled = false;
    unsigned scheduledSince = 0; // the main queue's reset count when scheduled
    bool unreadable = false; // the file on disk could not be read: keep it aside before saving
    bool failureLogged = false;
    int saves = 0;

    void load();
    bool save();
    bool moveUnreadableAside();
};

namespace {

UserDefaults* g_standardOverride = nullptr;

void logLine(const QString& text) { log::notice(log::Category::App, text); }

} // namespace

void UserDefaults::State::load() {
    QFile file(path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable = true;
        logLine(QStringLiteral("The settings file could not be opened: ") + file.errorString());
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON with another root, such as [1,2], counts as damaged too, since the values need an
    // object.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        unreadable = true;
        logLine(QStringLiteral("The settings file is damaged; starting with empty settings: ") + path);
        return;
    }
    values = doc.object();
}

bool UserDefaults::State::moveUnreadableAside() {
    // The file may have gone since it was loaded; then there is nothing to keep and no name to
    // log.
    if (!QFile::exists(path)) return true;
    const auto target = keepUnreadableAside(path);
    if (!target) return false;
    logLine(QStringLiteral("The unreadable settings file was kept as ") + *target);
    return true;
}

bool UserDefaults::State::save() {
    if (path.isEmpty()) {
        dirty = false;
        return true;
    }
    QString problem;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        problem = QStringLiteral("the folder could not be made");
    } else if (unreadable && !moveUnreadableAside()) {
        problem = QStringLiteral("the unreadable file could not be kept aside");
    } else {
        // Cleared once the old file is out of the way, so a retry after a failed write does not
        // move anything again.
        unreadable = false;
        QSaveFile file(path);
        const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Compact);
        // Without a successful commit the target file keeps its old content.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            problem = file.errorString();
    }
    if (!problem.isEmpty()) {
        // Logged once for a run of failures; the next successful save arms it again. The dirty
        // flag stays set, so the values are still due to be written.
        if (!failureLogged) logLine(QStringLiteral("Couldn’t save the settings to ") + path + QStringLiteral(": ") + problem);
        failureLogged = true;
        return false;
    }
    failureLogged = false;
    dirty = false;
    ++saves;
    return true;
}

UserDefaults::UserDefaults() : state_(std::make_shared<State>()) {}

UserDefaults::UserDefaults(const QString& filePath) : UserDefaults() {
    state_->path = filePath;
    state_->load();
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory() { return std::unique_ptr<UserDefaults>(new UserDefaults()); }

UserDefaults::~UserDefaults() {
    if (state_->dirty) state_->save();
}

QString UserDefaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quillfen Pro/defaults.json");
}

UserDefaults& UserDefaults::standard() {
    // Checked first, so with an override in place the real file is not loaded.
    if (g_standardOverride) return *g_standardOverride;
    static UserDefaults* store = [] {
        auto* s = new UserDefaults(standardFilePath());
        // Saved at quit; the object itself lives as long as the process.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [s] { s->sync(); });
        return s;
    }();
    return *store;
}

void UserDefaults::setStandardForTesting(UserDefaults* store) { g_standardOverride = store; }

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const QJsonValue v = state_->values.value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

double UserDefaults::doubleValue(const QString& key) const {
    const QJsonValue v = state_->values.value(key);
    return v.isDouble() ? v.toDouble() : 0.0;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QJsonValue v = state_->values.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    const QJsonValue v = state_->values.value(key);
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue encoded = o.value(kDataTag);
    // Only the exact tagged form is bytes: one member, holding a string. Text that is not valid
    // base64 also reads as absent.
    if (o.size() != 1 || !encoded.isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

std::optional<std::vector<std::int64_t>> UserDefaults::intArray(const QString& key) const {
    const QJsonValue v = state_->values.value(key);
    if (!v.isArray()) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const QJsonValue& e : v.toArray()) {
        // One bad element rejects the whole array: [1, 2.5] gives nothing, as 2.5 differs from its
        // truncation 2. An empty array gives an empty vector.
        if (!e.isDouble()) return std::nullopt;
        const double d = e.toDouble();
        // Integers only, and only those a double holds exactly.
        if (d != std::trunc(d) || std::fabs(d) > 9007199254740992.0) return std::nullopt;
        out.push_back(e.toInteger());
    }
    return out;
}

bool UserDefaults::contains(const QString& key) const { return state_->values.contains(key); }

namespace {

void scheduleSave(const std::shared_ptr<UserDefaults::State>& state) {
    state->dirty = true;
    if (state->path.isEmpty()) return;
    // Sets made while a save is pending share it: changes at 0, 0.2 and 0.4 s are written together
    // at about 0.5 s. If the queue's reset count has moved since, the old flag is not relied on
    // and a new save is posted.
    if (state->saveScheduled && state->scheduledSince == MainQueue::resetCount()) return;
    state->saveScheduled = true;
    state->scheduledSince = MainQueue::resetCount();
    MainQueue::postAfter(kSaveDelaySeconds, [weak = std::weak_ptr<UserDefaults::State>(state)] {
        auto s = weak.lock();
        if (!s) return;
        // Cleared before saving, so a later set can schedule again even if this save fails. A
        // failed save does not repost itself.
        s->saveScheduled = false;
        // sync() may have written everything in the meantime.
        if (s->dirty) s->save();
    });
}

} // namespace

void UserDefaults::setBool(const QString& key, bool value) {
    state_->values.insert(key, value);
    scheduleSave(state_);
}

void UserDefaults::setDouble(const QString& key, double value) {
    // The key stays present, so contains() still answers true for it.
    state_->values.insert(key, std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null));
    scheduleSave(state_);
}

void UserDefaults::setString(const QString& key, const QString& value) {
    state_->values.insert(key, value);
    scheduleSave(state_);
}

void UserDefaults::setData(const QString& key, const QByteArray& value) {
    state_->values.insert(key, QJsonObject{{kDataTag, QString::fromLatin1(value.toBase64())}});
    scheduleSave(state_);
}

void UserDefaults::setIntArray(const QString& key, const std::vector<std::int64_t>& value) {
    QJsonArray array;
    for (std::int64_t v : value) array.append(QJsonValue(qint64(v)));
    state_->values.insert(key, array);
    scheduleSave(state_);
}

void UserDefaults::remove(const QString& key) {
    // Removing a missing key leaves the store clean and causes no write.
    if (!state_->values.contains(key)) return;
    state_->values.remove(key);
    scheduleSave(state_);
}

bool UserDefaults::sync() { return state_->dirty ? state_->save() : true; }

// Counts committed files only; a store in memory stays at 0.
int UserDefaults::saveCount() const { return state_->saves; }
QString UserDefaults::filePath() const { return state_->path; }

} // namespace qf
