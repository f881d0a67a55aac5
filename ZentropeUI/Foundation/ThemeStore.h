#pragma once
// The look in use, the saved looks, and "themes.json" that keeps them, in the
// "Themes" folder of the data folder; the user's pictures are copied into its
// "Images" folder. Every change is in the file when the call returns (an
// atomic replace); a palette change goes to Theme first and bumps
// `revision`, which the views watch to redraw.
//
// Main thread only: the file is read and written synchronously there.
#include "Core/Error.h"
#include "Model/Published.h"
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace qf {

class ThemeStore : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::ThemeTemplate current READ current WRITE current NOTIFY changed)
    Q_PROPERTY(std::vector<qf::ThemeTemplate> saved READ saved WRITE saved NOTIFY changed)
    Q_PROPERTY(int revision READ revision WRITE revision NOTIFY changed)
public:
    // The process's store. The app installs it at start-up over its data
    // folder + "/Themes" (setShared); asked for before that, it is made over
    // the standard data folder's "Themes".
    static ThemeStore& shared();
    // Installs the store shared() answers; the caller keeps it alive. Null
    // goes back to the store made on first use.
    static void setShared(ThemeStore* store);

    // Makes "Images" inside `directory`, reads "themes.json" and applies its
    // palette to Theme, without counting a revision or writing anything.
    explicit ThemeStore(QString directory, QObject* parent = nullptr);

    Published<ThemeTemplate> current{this, ThemeTemplate::quillfenDefault()};
    Published<std::vector<ThemeTemplate>> saved{this};
    Published<int> revision{this, 0};

    const QString& directory() const { return directory_; }
    QString filePath() const;   // directory + "/themes.json"
    QString imagesFolder() const; // directory + "/Images"
    // The picture of an image skin inside "Images"; none for an absent or
    // non-bare name, so a name can never reach outside the folder.
    std::optional<QString> imagePath(const DeckSkin& skin) const;

    // The built-in template, then the saved ones. Computed on every call.
    std::vector<ThemeTemplate> templates() const;
    // The first template whose palette and skins equal the look in use.
    std::optional<QUuid> matchingTemplateID() const;

    void apply(const ThemeTemplate& t);
    void applyDefault();
    void update(const QUuid& id);
    void rename(const QUuid& id, const QString& name);
    void remove(const QUuid& id); // "delete"
    ThemeTemplate saveCurrent(const QString& name);
    void setColor(ThemePalette::Role role, QStringView text);
    void setSkin(int deck, const DeckSkin& skin);
    // Copies the picture into "Images" under a new name and makes it the
    // deck's skin. Not an image, or a failed copy: an error, nothing changed.
    Result<void> useImage(const QString& path, int deck);

    static constexpr const char* notAnImageMessage =
        "The file couldn’t be opened because it isn’t in the correct format.";

private:
    void applyPalette();
    void persist();

    QString directory_;
    bool keepAsideBeforeWrite_ = false; // the file on disk could not be used
};

} // namespace qf
