/*
 * Keeps a list of paths and the actions of a submenu in step by position: action i shows entry i,
 * and a click finds its path by the action's place in the menu. Whatever changes one side
 * therefore has to change the other in the same order. SetParent must come before AddFile, which
 * uses the menu without a null check.
 */
#include "RecentMenu.h"

#include "Files.h"
#include "IniFile.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <algorithm>

namespace {
// A capacity below one would leave no room for the file just added.
std::size_t Capacity(std::int32_t recentNum)
{
    return std::size_t(std::max(recentNum, 1));
}
}  // namespace

TRecentMenu::TRecentMenu(QObject* owner) : QObject(owner) {}

TRecentMenu::~TRecentMenu() = default;

QString TRecentMenu::CaptionOf(const std::string& fileName)
{
    QString caption = QFile::decodeName(QByteArray::fromStdString(fileName));
    caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    return caption;
}

void TRecentMenu::SetParent(QMenu* value)
{
    // Qt adds no access-key markers of its own; the captions escape their "&" instead.
    FParent = value;
}

void TRecentMenu::SetRecentNum(std::int32_t value)
{
    if (value == FRecentNum)
        return;
    FRecentNum = value;
    // Each pass drops the last entry and the last item, so the positions still match; a deleted
    // QAction leaves its menu by itself. Ten entries lowered to 0 leave one, since Capacity gives
    // at least 1.
    while (FFiles.size() > Capacity(FRecentNum)) {
        FFiles.pop_back();
        if (FParent && !FParent->actions().isEmpty())
            delete FParent->actions().back();
    }
}

void TRecentMenu::MoveItem(int from, int to)
{
    QAction* item = FParent->actions().at(from);
    FParent->removeAction(item);
    // The item is out of the menu by now, so "to" counts the remaining ones: moving 2 to 0 in A B
    // C inserts C before A. An index past the rest appends.
    const QList<QAction*> rest = FParent->actions();
    FParent->insertAction(to < rest.size() ? rest.at(to) : nullptr, item);
}

void TRecentMenu::AddFile(const std::string& fileName)
{
    if (!FileExists(fileName))
        return;
    const auto listed = std::find(FFiles.begin(), FFiles.end(), fileName);
    if (listed != FFiles.end()) {
        if (FDuplicates == rdFloat) {
            const int k = int(listed - FFiles.begin());
            MoveItem(k, 0);
            std::rotate(FFiles.begin(), listed, listed + 1);
        }
        return;
    }
    FParent->menuAction()->setVisible(true);
    const std::size_t capacity = Capacity(FRecentNum);
    while (FFiles.size() >= capacity)
        FFiles.pop_back();
    FFiles.insert(FFiles.begin(), fileName);

    const QList<QAction*> items = FParent->actions();
    // A full menu reuses its oldest item: with capacity 3 and A B C, adding D makes the entries D
    // A B, and C's item is renamed to D and moved from 2 to 0.
    if (std::size_t(items.size()) == capacity) {
        items.back()->setText(CaptionOf(fileName));
        MoveItem(int(capacity) - 1, 0);
    } else {
        auto* item = new QAction(CaptionOf(fileName), FParent);
        connect(item, &QAction::triggered, this, [this, item] { ItemClick(item); });
        FParent->insertAction(items.isEmpty() ? nullptr : items.first(), item);
    }
}

void TRecentMenu::ItemClick(QAction* sender)
{
    if (!FOnClick)
        return;
    const qsizetype position = FParent->actions().indexOf(sender);
    if (position < 0 || std::size_t(position) >= FFiles.size())
        return;
    // A copy: the handler opens the file, which moves the entries around.
    const std::string fileName = FFiles[std::size_t(position)];
    FOnClick(this, fileName);
}

void TRecentMenu::LoadFromIni(const std::string& iniFileName, const std::string& section)
{
    const TIniFile ini(iniFileName);
    // Key 0 holds the newest entry and is added last, so it ends on top; counting upwards would
    // reverse the list.
    for (std::int32_t key = FRecentNum - 1; key >= 0; --key)
        AddFile(ini.ReadString(section, std::to_string(key), ""));
}

void TRecentMenu::SaveToIni(const std::string& iniFileName, const std::string& section) const
{
    TIniFile ini(iniFileName);
    SaveToIni(ini, section);
}

void TRecentMenu::SaveToIni(TIniFile& ini, const std::string& section) const
{
    for (std::size_t i = 0; i < FFiles.size(); ++i)
        ini.WriteString(section, std::to_string(i),
                        CanBeStored(FFiles[i]) ? FFiles[i] : std::string());
}

bool TRecentMenu::CanBeStored(const std::string& fileName)
{
    return fileName.find_first_of("\r\n") == std::string::npos;
}
