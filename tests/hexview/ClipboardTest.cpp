// The clipboard pieces: text and the raw "CF_ORNBINARY" block travel together; text alone
// carries no block.
#include "OrnClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

TEST(Clipboard, TextAndBlockTogether)
{
    const QByteArray block("\x00\x41\x0D\x0A\xFF", 5);
    ClipboardPutTextAndBlock(QStringLiteral(".A\r\n\u00FF"), block);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("CF_ORNBINARY")));
    EXPECT_EQ(data->data(QStringLiteral("CF_ORNBINARY")), block);

    const TOrnClipboardContent content = ClipboardGetTextAndBlock();
    EXPECT_TRUE(content.HasBlock);
    EXPECT_EQ(content.Block, block);
    EXPECT_EQ(content.Text, QStringLiteral(".A\r\n\u00FF"));
}

TEST(Clipboard, TextAloneHasNoBlock)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("41 42"));
    const TOrnClipboardContent content = ClipboardGetTextAndBlock();
    EXPECT_FALSE(content.HasBlock);
    EXPECT_TRUE(content.Block.isEmpty());

    // An empty block is still a block.
    ClipboardPutTextAndBlock(QStringLiteral("xyz"), QByteArray());
    EXPECT_TRUE(ClipboardGetTextAndBlock().HasBlock);
    EXPECT_EQ(ClipboardGetTextAndBlock().Text, QStringLiteral("xyz"));
}

}  // namespace
