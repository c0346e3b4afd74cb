#pragma once

#include "calprog/shell/ViewColours.h"

#include <QDialog>

#include <array>

class QLabel;
class QPushButton;

namespace qyr::shell {

// Configure > Colors: the colours of the map and table views and of every cell state. Each
// choice goes at once into the colour set it was given (the main window's); the caller saves
// the set after OK and reads it back from the settings after Cancel.
class TColorConfig : public QDialog
{
    Q_OBJECT

public:
    // The swatches' numbers (Tag) in the form: 0 Paper, 1 Grid, 2 Text, 3 Unchanged,
    // 4 Changed, 5 Calibrated, 6 Calculated, 7 Pasted, 8 Optimised, 9 Undone, 10 3D Grid,
    // 11 3D Fill.
    static constexpr int SwatchCount = 12;
    static ViewColourSet::Index ColourOfTag(int tag);

    TColorConfig(QWidget* owner, ViewColourSet& colours);

    // Paints every swatch and "Change" label in its colour.
    void FormShow();
    // A press on a swatch or a click on its label: the colour dialog ("ColorDialog1", run
    // through the dialog seam), preset to the swatch's colour.
    void PaperShapeMouseDown(int tag);
    void PaperLabelClick(int tag);
    void ResetBtnClick();

    std::array<QLabel*, SwatchCount> Shapes{};
    std::array<QLabel*, SwatchCount> ChangeLabels{};
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* ResetBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseColour(int tag);
    ViewColourSet& colours_;
};

} // namespace qyr::shell
