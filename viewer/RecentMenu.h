#pragma once
// The recently opened files, kept as the items of a submenu, most recent first.
// Paths compare byte for byte, as the file system compares them.
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QString;
class TIniFile;

enum TRecentDuplicates : std::uint8_t { rdFloat = 0, rdIgnore = 1 };

class TRecentMenu;
using TRecentClickEvent = std::function<void(TRecentMenu* sender, const std::string& fileName)>;

class TRecentMenu : public QObject {
    Q_OBJECT
public:
    explicit TRecentMenu(QObject* owner = nullptr);
    ~TRecentMenu() override;

    TRecentDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TRecentDuplicates value) { FDuplicates = value; }
    // The submenu holding one item per entry; its items are owned by it.
    QMenu* Parent() const { return FParent; }
    void SetParent(QMenu* value);
    // The capacity; lowering it drops the oldest entries and their items.
    std::int32_t RecentNum() const { return FRecentNum; }
    void SetRecentNum(std::int32_t value);
    const TRecentClickEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TRecentClickEvent value) { FOnClick = std::move(value); }

    // The entries, most recent first.
    const std::vector<std::string>& Files() const { return FFiles; }

    // Puts an existing file at the top; names without a file behind them are ignored.
    void AddFile(const std::string& fileName);
    // Adds the entries stored under the keys RecentNum-1 down to 0 of the section.
    void LoadFromIni(const std::string& iniFileName, const std::string& section);
    // Writes entry i under key i; keys beyond the entries are left as they are. An entry
    // that cannot be stored is written as an empty value, so that no older path stays
    // under its key. Raises the settings file's write error.
    void SaveToIni(const std::string& iniFileName, const std::string& section) const;
    // The same into a settings file the caller holds, which writes it when it goes.
    void SaveToIni(TIniFile& ini, const std::string& section) const;
    // A path with a line break would end its line in the settings file and start lines of
    // its own: it is not stored.
    static bool CanBeStored(const std::string& fileName);
    // The click handler of every item.
    void ItemClick(QAction* sender);

    // The item caption of a path: shown as it stands, no access-key marker.
    static QString CaptionOf(const std::string& fileName);

private:
    void MoveItem(int from, int to);

    TRecentDuplicates FDuplicates = rdFloat;
    std::vector<std::string> FFiles;
    QMenu* FParent = nullptr;  // not owned
    std::int32_t FRecentNum = 10;
    TRecentClickEvent FOnClick;
};
