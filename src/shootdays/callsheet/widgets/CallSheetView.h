#pragma once

// The call sheet of a project's shoot days (least form until the call sheet
// is built): the project's shoot days by date.

#include <QPointer>
#include <QWidget>

namespace model { class Project; }

namespace shootdays::callsheet {

class CallSheetView : public QWidget
{
    Q_OBJECT
public:
    explicit CallSheetView(model::Project *project, QWidget *parent = nullptr);

private:
    QPointer<model::Project> m_project;
};

} // namespace shootdays::callsheet
