#pragma once

// The call-sheet mode of an open project: the strip of shoot days, and the
// call sheet of the active day (header, info grid with times, weather and
// sun, location with its offline map, today's scenes, crew beside the
// notes), or the empty state. Thin widgets over CallSheetController; every
// section the user may not edit lies under a shield whose click shows the
// no-permission alert.
//
//   auto *view = new CallSheetView(project, store, [] { return userId; }, parent);
//
// Coming on screen starts the controller (push, pull, select a day); leaving
// it stops it (marked days go out at once).

#include "shootdays/callsheet/CallSheetController.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;

namespace model { class Project; }
namespace store { class Store; }
namespace ui { class MessageAlert; class Sheet; }

namespace shootdays::callsheet {


class CallSheetView : public QWidget
{
    Q_OBJECT
public:
    CallSheetView(model::Project *project, store::Store *store, std::function<std::optional<QString>()> userId,
                  QWidget *parent = nullptr);
    // Over a controller made by the caller (kept alive by the caller or
    // parented to the view).
    explicit CallSheetView(CallSheetController *controller, QWidget *parent = nullptr);
    ~CallSheetView() override;

    CallSheetController *controller() const { return m_controller; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Re-reads everything from the controller now (normally once per turn).
    void refresh();
    // Asks where to save the active day's PDF and writes it there; a test
    // may give the path instead of the dialog.
    void exportActiveDay(std::function<QString(const QString &suggestedName)> askPath = {});

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    struct Parts;
    QPointer<CallSheetController> m_controller;
    QScrollArea *m_scroll = nullptr;
    Parts *d = nullptr;
};

} // namespace shootdays::callsheet
