#include "filelib/Editing.h"
#include "filelib/Navigation.h"
#include "filelib/Session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr ItemType Wide = 7, Other = 8, Added = 9;
constexpr ValueID Name = ids::NameId;
constexpr ValueID Number = 1018; // four bytes

void Named(TSession& s, const std::string& name)
{
    ASSERT_TRUE(InsertValue(s, Name, name.c_str()));
}

// A root with 40 children of one type (three of them, the last among them, with 20 children
// of their own) and 18 of another, each named, the first type's also numbered: enough
// children that lookups among them are answered from the session's tables.
TSession WideSession()
{
    TSession s;
    InsertItemBlocks(s, Wide, 40);
    InsertItemBlocks(s, Other, 18);
    for (int i = 0; i < 40; ++i) {
        OpenItem(s, Wide, i);
        Named(s, "Channel " + std::to_string(i));
        const uint32_t number = 1000u + static_cast<uint32_t>(i);
        InsertValue(s, Number, &number);
        if (i == 5 || i == 30 || i == 39)
            InsertItemBlocks(s, Added, 20);
        CloseItem(s);
    }
    for (int i = 0; i < 18; ++i) {
        OpenItem(s, Other, i);
        Named(s, "Other " + std::to_string(i % 9)); // names twice: the first is found
        CloseItem(s);
    }
    GotoRoot(s);
    return s;
}

// The first child of type entry entry of block whose value equals data, found by walking.
int32_t WalkFind(const TSession& s, int32_t block, int entry, ValueID id, const void* data)
{
    const uint32_t count = s.Block(block).types[static_cast<size_t>(entry)].count;
    for (uint32_t i = 0; i < count; ++i) {
        const TValues* value = s.Block(WalkToChild(s, block, entry, i)).Value(id);
        if (value && StoredValueEquals(*value, data))
            return WalkToChild(s, block, entry, i);
    }
    return -1;
}

// Every place, every name and number lookup, asked twice so that the tables are built, and
// the parent of every child: each as the walk finds it. Returns how many lookups differed.
int Disagreements(TSession& s, std::string& what)
{
    int wrong = 0;
    const Cursor saved = s.cursor;
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t block = 0; block < s.BlockCount(); ++block) {
            const auto& types = s.Block(block).types;
            for (size_t e = 0; e < types.size(); ++e) {
                for (uint32_t i = 0; i <= types[e].count; ++i) {
                    const int32_t indexed = ChildPosition(s, block, static_cast<int>(e), i);
                    const int32_t walked = WalkToChild(s, block, static_cast<int>(e), i);
                    if (indexed != walked) {
                        ++wrong;
                        what += " place " + std::to_string(block) + "/" + std::to_string(e) + "/" +
                                std::to_string(i);
                    }
                }
                if (s.Block(block).FindTypeEntry(types[e].type) != static_cast<int>(e))
                    continue;
                // Every name a child had or has, and one no child has.
                for (int n = -1; n < 60; ++n) {
                    for (const char* stem : {"Channel ", "Other ", "Renamed "}) {
                        const std::string name = n < 0 ? "nobody" : stem + std::to_string(n);
                        s.cursor = {block, 0, 1, 0};
                        const bool found = FindLocalType(s, types[e].type, Name, name.c_str());
                        const int32_t expected =
                            WalkFind(s, block, static_cast<int>(e), Name, name.c_str());
                        if ((found ? s.cursor.block : -1) != expected) {
                            ++wrong;
                            what += " name " + name + " under " + std::to_string(block);
                        }
                    }
                    const uint32_t number = 1000u + static_cast<uint32_t>(n);
                    s.cursor = {block, 0, 1, 0};
                    const bool found = FindLocalType(s, types[e].type, Number, &number);
                    if ((found ? s.cursor.block : -1) !=
                        WalkFind(s, block, static_cast<int>(e), Number, &number)) {
                        ++wrong;
                        what += " number " + std::to_string(number);
                    }
                }
            }
        }
        for (int32_t block = 1; block < s.BlockCount(); ++block) {
            const TItemBlock& b = s.Block(block);
            s.cursor = {block, b.ownIndex, 0, b.ownType};
            ItemType type = 0;
            int32_t index = -1;
            if (!GetParentTID(s, type, index) || type != b.ownType || index != b.ownIndex) {
                ++wrong;
                what += " parent of " + std::to_string(block);
            }
        }
    }
    s.cursor = saved;
    return wrong;
}

// The tables that answer lookups among many children are kept only until the tree or the
// values they hold change, except that added children bring them along: after each kind of
// change, each lookup answers as the walk does, and after an addition every table is still
// there.
TEST(SiblingIndex, AnswersAsTheWalkAfterEveryChange)
{
    const struct
    {
        const char* change;
        std::function<void(TSession&)> make;
        bool adds = false;
    } changes[] = {
        {"none", [](TSession&) {}},
        {"a child renamed",
         [](TSession& s) {
             OpenItem(s, Wide, 3);
             Named(s, "Renamed 3");
         }},
        {"a child given the name of a later one",
         [](TSession& s) {
             OpenItem(s, Wide, 2);
             Named(s, "Channel 20");
         }},
        {"a name deleted",
         [](TSession& s) {
             OpenItem(s, Other, 1);
             DeleteValue(s, Name);
         }},
        {"a number changed",
         [](TSession& s) {
             OpenItem(s, Wide, 9);
             const uint32_t number = 1007;
             InsertValue(s, Number, &number);
         }},
        {"a name written through its pointer",
         [](TSession& s) {
             OpenItem(s, Wide, 11);
             void* bytes = nullptr;
             ASSERT_TRUE(GetValuePtr(s, Name, bytes));
             std::memcpy(static_cast<char*>(bytes) + 1, "Renamed 11", 11);
         }},
        {"children added to a child, moving the later ones",
         [](TSession& s) {
             OpenItem(s, Wide, 1);
             InsertItemBlocks(s, Added, 3);
         },
         true},
        {"children added at the end, after a child's own children",
         [](TSession& s) { InsertItemBlocks(s, Wide, 2); }, true},
        {"children of a new type", [](TSession& s) { InsertItemBlocks(s, Added, 17); }, true},
        {"a child added to a child's child, below two tables",
         [](TSession& s) {
             OpenItem(s, Wide, 5);
             OpenItem(s, Added, 19);
             InsertItemBlocks(s, Other, 1);
         },
         true},
        {"a child added to the first type's last child, before the second type",
         [](TSession& s) {
             OpenItem(s, Wide, 41);
             InsertItemBlocks(s, Added, 1);
         },
         true},
        {"children added one by one to a child of many, each opened",
         [](TSession& s) {
             OpenItem(s, Wide, 30);
             for (int k = 0; k < 3; ++k) {
                 InsertItemBlocks(s, Added, 1);
                 OpenItem(s, Added, 65535);
                 CloseItem(s);
             }
         },
         true},
        {"a child deleted", [](TSession& s) { DeleteItem(s, Wide, 4); }},
        {"children deleted one by one, then tidied",
         [](TSession& s) {
             DeferredDeleteItem(s, Wide, 0);
             GotoRoot(s);
             DeferredDeleteItem(s, Other, 3);
             GotoRoot(s);
             DeferredDeleteItem(s, Wide, 7);
             Tidy(s);
         }},
        {"a child's children deleted",
         [](TSession& s) {
             OpenItem(s, Wide, 29);
             DeleteItemBlocks(s, Added);
         }},
        {"a type's children deleted", [](TSession& s) { DeleteItemBlocks(s, Other); }},
        {"a child copied",
         [](TSession& s) {
             OpenItem(s, Wide, 5);
             CopyBlocks(s, s);
         }},
        {"a child deleted as the current item",
         [](TSession& s) {
             OpenItem(s, Wide, 0);
             DeleteCurrentItem(s);
         }},
    };
    TSession s = WideSession();
    std::string why;
    ASSERT_TRUE(TreeIsConsistent(s, &why)) << why;
    for (const auto& c : changes) {
        // Each change meets the tables the lookups after the one before built.
        GotoRoot(s);
        const size_t tables = s.index.Tables();
        c.make(s);
        ASSERT_TRUE(TreeIsConsistent(s, &why)) << c.change << ": " << why;
        if (c.adds) {
            EXPECT_EQ(s.index.Tables(), tables) << c.change << ": tables were dropped";
        }
        std::string what;
        EXPECT_EQ(Disagreements(s, what), 0) << c.change << ":" << what;
        EXPECT_GT(s.index.Tables(), 0u) << c.change << ": the tables were never asked";
    }
}

// Children added anywhere, one to a few at a time, of a type the block has or a new one,
// between lookups that keep the tables built: every place and every parent as the walk finds
// it, after each addition.
TEST(SiblingIndex, AdditionsAnywhereBringTheTablesAlong)
{
    TSession s = WideSession();
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    int wrong = 0;
    std::string what;
    for (int step = 0; step < 200 && wrong == 0; ++step) {
        // Down a random path from the root, stopping at random.
        GotoRoot(s);
        while (next(3) != 0) {
            const auto& types = s.Block(s.cursor.block).types;
            if (types.empty())
                break;
            const TypeEntry& entry = types[next(uint32_t(types.size()))];
            if (entry.count == 0 || !OpenItem(s, entry.type, int32_t(next(entry.count))))
                break;
        }
        const ItemType type = static_cast<ItemType>(Wide + next(4));
        const int32_t parent = s.cursor.block;
        ASSERT_TRUE(InsertItemBlocks(s, type, 1 + next(next(4) == 0 ? 20 : 3)));
        std::string why;
        ASSERT_TRUE(TreeIsConsistent(s, &why)) << why;
        // Lookups in the parent, its ancestors and a few other blocks, each asked twice.
        std::vector<int32_t> blocks;
        for (int32_t b = parent; b != kRootParent; b = s.Block(b).parent) {
            blocks.push_back(b);
            if (b == 0)
                break;
        }
        for (int k = 0; k < 4; ++k)
            blocks.push_back(int32_t(next(uint32_t(s.BlockCount()))));
        for (int pass = 0; pass < 2; ++pass) {
            for (const int32_t block : blocks) {
                const auto& types = s.Block(block).types;
                for (size_t e = 0; e < types.size(); ++e) {
                    for (uint32_t i = 0; i <= types[e].count; ++i) {
                        if (ChildPosition(s, block, int(e), i) !=
                            WalkToChild(s, block, int(e), i)) {
                            ++wrong;
                            what += " step " + std::to_string(step) + " place " +
                                    std::to_string(block) + "/" + std::to_string(e) + "/" +
                                    std::to_string(i);
                        }
                    }
                }
            }
        }
        for (int32_t block = 1; block < s.BlockCount(); ++block) {
            const TItemBlock& b = s.Block(block);
            s.cursor = {block, b.ownIndex, 0, b.ownType};
            ItemType t = 0;
            int32_t index = -1;
            if (!GetParentTID(s, t, index) || t != b.ownType || index != b.ownIndex) {
                ++wrong;
                what += " step " + std::to_string(step) + " parent of " + std::to_string(block);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_GT(s.index.Tables(), 0u);
}

// A value changed by any road drops the table that finds it: the number stored in place as the
// record table and the references store theirs, the samples replaced by ones of another size,
// their room made for the caller to fill. After each, a lookup of the old value and of the new
// one answers as the walk does.
TEST(SiblingIndex, AValueChangedByAnyRoadIsLookedUpAfresh)
{
    const uint32_t stolen = 1020; // child 20's number and sample count
    const struct
    {
        const char* road;
        ValueID id;
        std::function<void(TSession&)> change;
    } roads[] = {
        {"a number stored in place", Number,
         [&](TSession& s) { StoreValue(s, s.Block(s.cursor.block), TValues(Number, &stolen, 4)); }},
        {"samples replaced", kBlobSizeValue,
         [&](TSession& s) {
             const std::vector<uint8_t> bytes(stolen, 1);
             ASSERT_TRUE(InsertData(s, static_cast<int32_t>(bytes.size()), bytes.data()));
         }},
        {"room made for samples", kBlobSizeValue,
         [&](TSession& s) {
             void* room = nullptr;
             ASSERT_TRUE(InsertDataSpace(s, static_cast<int32_t>(stolen), room));
         }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        TSession s = WideSession();
        // Child i holds 1000 + i samples, as it holds the number 1000 + i.
        for (int i = 0; i < 40; ++i) {
            GotoRoot(s);
            OpenItem(s, Wide, i);
            const std::vector<uint8_t> bytes(1000u + static_cast<uint32_t>(i), 0);
            ASSERT_TRUE(InsertData(s, static_cast<int32_t>(bytes.size()), bytes.data()));
        }
        const auto lookups = [&] {
            int wrong = 0;
            // Twice, so that the first round's walks build the tables the second one asks.
            for (int pass = 0; pass < 2; ++pass) {
                for (uint32_t n = 1000; n < 1041; ++n) {
                    GotoRoot(s);
                    const bool found = FindLocalType(s, Wide, r.id, &n);
                    wrong += (found ? s.cursor.block : -1) != WalkFind(s, 0, 0, r.id, &n);
                }
            }
            return wrong;
        };
        ASSERT_EQ(lookups(), 0);
        ASSERT_GT(s.index.Tables(), 0u);
        GotoRoot(s);
        OpenItem(s, Wide, 7);
        r.change(s);
        EXPECT_EQ(lookups(), 0) << "1007 is no child's now, 1020 child 7's first";
    }
}

} // namespace
} // namespace velmora
