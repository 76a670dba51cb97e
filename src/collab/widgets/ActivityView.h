#pragma once

// The activity feed of a project. This form shows the feed's frame with its
// empty state; the feed itself is filled by the activity sync.

#include <QPointer>
#include <QWidget>

namespace model { class Project; }

namespace collab {

class ActivityView : public QWidget
{
    Q_OBJECT
public:
    // embedded: drawn without a sheet chrome of its own.
    ActivityView(model::Project *project, bool embedded, QWidget *parent = nullptr);
    model::Project *project() const;
    bool isEmbedded() const { return m_embedded; }

private:
    QPointer<model::Project> m_project;
    bool m_embedded;
};

} // namespace collab
