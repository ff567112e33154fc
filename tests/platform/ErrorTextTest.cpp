/*
 * Checks that ErrorText gives file errors their own message, both allocation failures one shared
 * text, and a runtime_error its what().
 */
#include "Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ErrorText, TextOfEachKindOfError)
{
    EXPECT_EQ(ErrorText(EReadError()), "ストリームからの読み込みエラー");
    EXPECT_EQ(ErrorText(EFOpenError("/x/a.TMD")), "ファイル /x/a.TMD は開けません");
    EXPECT_EQ(ErrorText(std::bad_alloc()), "Out of memory");
    EXPECT_EQ(ErrorText(std::bad_array_new_length()), "Out of memory");
    EXPECT_EQ(ErrorText(std::runtime_error("boom")), "boom");
}
