#pragma once

// What the cross-version compare window decides, without widgets. Items of two definitions of
// different ECU versions pair by name (spaces and control characters cut, case kept); a pair's
// engineering values are compared at the current item's resolution, and copies go through
// engineering units, so a rescaled item takes the compare value in its own scale.
#include "calprog/compare/CopyValues.h"

#include <string>
#include <string_view>
#include <vector>

namespace qyr::compare {

// Leading and trailing spaces and control characters cut, every space left inside removed.
std::string MatchName(std::string_view name);

// For each current name, the index of the compare name it pairs with, or -1. Current names
// are taken in index order, each pairing with the first compare name of the same match form
// not yet paired; an empty match form pairs with nothing.
std::vector<int> PairByName(const std::vector<std::string>& current,
                            const std::vector<std::string>& compare);

// Whether the compare value, brought into the current item at its resolution and limits,
// differs from the current value: 10.04 against 10.0 at a resolution of 0.1 does not.
bool ValuesDiffer(const model::ComType<model::Stdcom>& compareItem, int compareRaw,
                  const model::ComType<model::Stdcom>& currentItem, int currentRaw);

// The pairs and lists of one cross-version compare. A match entry holds the paired compare
// index while the pair differs (in a value, or in size), else -1.
struct CrossPairing
{
    std::vector<int> optionMatch;
    std::vector<int> tableMatch;
    std::vector<int> mapMatch;
    std::vector<std::string> addedOptions;   // current options without a pair
    std::vector<std::string> removedOptions; // compare options without a pair
    std::vector<std::string> addedOther;     // tables, then maps: "<name> table", "<name> map"
    std::vector<std::string> removedOther;
    std::vector<DiffEntry> entries; // 0, 0x2000 + t, 0x4000 + m, in that order
};

// Pairs and compares the two sides; callers compare base values by holding BaseValues.
CrossPairing PairAndCompare(const CompareSides& sides);

// Whether the paired table (map) differs in its cell count (x or y count).
bool TableSizesDiffer(const CompareSides& sides, int currentIndex, int compareIndex);
bool MapSizesDiffer(const CompareSides& sides, int currentIndex, int compareIndex);

// Units shown for a pair: the one text when both are equal, else "<compare> vs <current>",
// "none" standing for an empty text.
std::string PairUnits(const std::string& compareUnits, const std::string& currentUnits);

// The grid of an entry of the cross-version window: compareName heads the compare column and
// "Current File" the current one. A pair of another size is the one row "Different sizes".
EntryGrid BuildCrossGrid(const CompareSides& sides, const CrossPairing& pairing, int32_t code,
                         const std::string& compareName);

// Copies grid rows first to last of the entry: each compare value converted with the current
// item (ValueToRaw) and written as its own undo step, then one CalibrationChanged. Read-only
// items and "Different sizes" entries write nothing; a copied option's pair is cleared. host:
// the main window, whose CalibrationChanged closes each step.
CopyOutcome CopyCrossRows(editors::EditorHost* host, const CompareSides& sides,
                          CrossPairing& pairing, int32_t code, const EntryGrid& grid, int first,
                          int last);

} // namespace qyr::compare
