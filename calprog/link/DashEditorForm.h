#pragma once

#include "calprog/link/DashEditor.h"
#include "calprog/link/DispList.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "platform/ui/Owned.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>
#include <QLabel>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;

namespace qyr::link {

class TDashEditForm;

// An element's image control on the editor's panel; its Tag is the element's index.
class TDashImage : public QLabel
{
public:
    TDashImage(TDashEditForm* editor, QWidget* panel);
    int Tag = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TDashEditForm* editor_;
};

// The modal editor of ".dsh" files: elements are placed with a tool, dragged and sized by
// their edges, given properties with the right button, and saved for the definition's ECU
// type and version. The definition is the calibration's when the editor opens.
class TDashEditForm : public QDialog
{
public:
    explicit TDashEditForm(qyr::model::CalibrationRef calibration, QWidget* owner = nullptr);
    ~TDashEditForm() override;

    // What the opener tells the editor: whether a calibration is loaded (online or from a
    // file), and the dashes folder to start the file dialogs in and to keep.
    std::function<bool()> CalibrationLoaded;
    std::function<std::string()> DashFolder;
    std::function<void(const std::string&)> SetDashFolder;

    // Published handlers.
    void SpeedButton1Click(int tag);
    void Bartacho1Click();
    void Circulartacho1Click();
    void Verticalbar1Click();
    void Horizontalbar1Click();
    void N1Click();
    void Squarebarhorizontal1Click();
    void Text1Click();
    void Value1Click();
    void Limitmarks1Click();
    void Warningmessages1Click();
    void Warning1Click();
    void Parameteroutofrange1Click();
    // (x, y) on the panel.
    void FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void FormMouseMove(int x, int y);
    void FormMouseUp(Qt::MouseButton button, int x, int y);
    void FormKeyDown(int key);
    void New2Click();
    void Open1Click();
    void SaveAs1Click();
    void Exit1Click();
    void Backgroundcolour1Click();
    void Screencolour1Click();
    void PanelResize();
    void File1Click();
    // (x, y) inside the element's image.
    void ElementMouseDown(int tag, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x,
                          int y);
    void ElementMouseMove(int tag, int x, int y);
    void ElementMouseUp(int tag, Qt::MouseButton button, int x, int y);

    // Reads a file into the editor; false (with the list empty) when it cannot be read.
    bool LoadDash(const std::string& path);
    // Saves for the definition's ECU type and version; savedAs gets the name written.
    bool SaveDash(const std::string& path, std::string* savedAs = nullptr,
                  std::string* error = nullptr);

    TDispList& List() { return list_; }
    int Tool() const { return tool_; }
    bool Saved() const { return saved_; }
    QWidget* Panel() const { return panel_; }
    QToolButton* ToolButton(int tag) const;
    // The image control of element i.
    TDashImage* Image(int i) const;

    // Asks to save changes, then closes.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormClose();
    bool AskSaveChanges();
    void ChooseTool(int tag);
    void SyncImages();
    void RedrawElement(int i);
    void RedrawAll();
    void PaintPanel();
    int RunColourDialog(int32_t& colour);

    bool dragTop_ = false, dragBottom_ = false, dragLeft_ = false, dragRight_ = false;
    bool dragging_ = false;
    bool overElement_ = false;
    bool saved_ = true;
    int pressX_ = 0, pressY_ = 0;
    int tool_ = 0;
    qyr::model::CalibrationRef calibration_;
    const qyr::model::Ini<qyr::model::Stdcom>* definition_;
    TDispList list_;

    QMenuBar* menuBar_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QButtonGroup* tools_ = nullptr;
    QWidget* panel_ = nullptr;
    std::vector<ui::Owned<TDashImage>> images_;
    bool closing_ = false;
};

// The editor while it runs; null otherwise.
ui::WindowSlot<TDashEditForm>& DashEditForm();

} // namespace qyr::link
