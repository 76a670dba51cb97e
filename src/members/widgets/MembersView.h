#pragma once

// The members of a project. This form lists the project's members with
// their permission; inviting, adding and changing members come with the
// members screen itself.

#include <QPointer>
#include <QWidget>

namespace model { class Project; }

namespace members {

class MembersView : public QWidget
{
    Q_OBJECT
public:
    explicit MembersView(model::Project *project, QWidget *parent = nullptr);
    model::Project *project() const;
    int rowCount() const { return m_rows; }

private:
    QPointer<model::Project> m_project;
    int m_rows = 0;
};

} // namespace members
