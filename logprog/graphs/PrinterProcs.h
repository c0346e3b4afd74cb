#pragma once

// The page header and centred titles every print-out of the log program starts with.
#include <QDate>
#include <QString>

#include <string>

class QPainter;

namespace qyr::graphs {

// The header settings of the options dialog: logo position 0 left, 1 centre, 2 right.
struct PageHeader
{
    int32_t position = 2;
    std::string logo; // picture file; none when empty or missing
    bool date = false;
    std::string text;
};

// Draws the header at the top of the page, width pixels wide, and returns the height it took
// (the content starts below it). A logo file that exists but is no picture is left out with
// one warning naming it. date is the day written with the text (today unless given).
int PrintPageHeader(QPainter& painter, int width, const PageHeader& header,
                    const QDate& date = QDate::currentDate());

// One line centred between x1 and x2, its top at y: " - " for an empty text; a text is cut
// before its first character outside 32..126.
void PrintCentredTitle(QPainter& painter, int x1, int x2, const QString& text, int y);

// The date as the header writes it: the user's short date format.
QString HeaderDateText(const QDate& date);

} // namespace qyr::graphs
