/*
 * Checks that a copied CmdRecord holds bytes of its own, and that CmdRecordList gives records back
 * in the order they were pushed, with Peek copying the oldest one out and Pop removing it as a
 * separate step.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/CmdRecordList.h"

TEST(CmdRecord, CopiesOwnTheirBytesAndEmptyDataStaysNull) {
    CmdRecord a;
    a.SetCommand("pe\x01\x00\x01", 5);
    a.SetReply("pe:01:OK;", 9);
    a.result = 9;
    CmdRecord b(a);
    // Replaces the source's reply after the copy was made; a copy sharing the buffer would now
    // read "other".
    a.SetReply("other", 5);
    ASSERT_NE(b.reply, nullptr);
    EXPECT_EQ(std::string(b.reply.get(), 10), std::string("pe:01:OK;\0", 10)); // one zero byte behind
    EXPECT_EQ(std::string(b.command.get(), 5), std::string("pe\x01\x00\x01", 5));
    EXPECT_EQ(b.result, 9);

    for (const int length : {0, -1}) {
        b.SetReply("x", length);
        EXPECT_EQ(b.reply, nullptr);
        EXPECT_EQ(b.replyLen, 0);
    }
    // A null source counts as no data, so the stored length is 0 and not the 4 passed in.
    b.SetCommand(nullptr, 4);
    EXPECT_EQ(b.command, nullptr);
    EXPECT_EQ(b.commandLen, 0);
    b = a;
    EXPECT_EQ(std::string(b.reply.get(), 5), "other");
}

TEST(CmdRecord, ListIsFirstInFirstOut) {
    CmdRecordList list;
    CmdRecord out;
    EXPECT_FALSE(list.Peek(&out));
    for (const char* text : {"one", "two", "three"}) {
        CmdRecord r;
        r.SetCommand(text, static_cast<int>(std::string(text).size()));
        list.Push(r);
    }
    ASSERT_TRUE(list.Peek(&out));
    EXPECT_STREQ(out.command.get(), "one");
    list.Pop();
    ASSERT_TRUE(list.Peek(&out));
    EXPECT_STREQ(out.command.get(), "two");
    EXPECT_EQ(list.GetCount(), 2);
    list.Clear();
    list.Pop(); // nothing to remove
    EXPECT_EQ(list.GetCount(), 0);
}
