#pragma once

// A first start of the program on a settings store holds a mark while it starts. A start made
// alongside it (a desktop restoring two windows, a double click twice) finds the first one's
// settings in the store already, yet it is no later start: it offers nothing that only a later
// start offers (the conversion of old calibrations). The mark is a lock on a file in the user's
// own run-time folder, named after the store as the file system knows it (however its path is
// spelt), so it goes with the process however that ends; its file goes when the start ends, and
// one a killed start left behind goes at the next first start.
#include <string>

namespace qyr::shell {

class FirstStartMark
{
public:
    // Decides, as the store is opened and before this start writes anything to it, whether
    // this start is a first start (the store holds no program settings yet) and holds the mark
    // if so, or else whether a first start of the same store is under way in another process.
    static void Decide(bool storeHasSettings, const std::string& storePath);
    // This start is a first start, or was made while a first start of its store ran (which
    // may have written its settings meanwhile).
    static bool FirstStart() { return first_; }

    // The mark of a store taken by this process until Release or its end; false when another
    // process holds it or the run-time folder cannot be had.
    static bool Hold(const std::string& storePath);
    // Gives up the mark this process holds and removes its file: the start has ended.
    static void Release();
    // Whether another process holds the mark of this store now.
    static bool HeldElsewhere(const std::string& storePath);

private:
    static inline bool first_ = false;
    static inline int held_ = -1;
    static inline std::string heldPath_;
};

} // namespace qyr::shell
