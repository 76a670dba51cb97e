#pragma once

// The share and deliver sheet of a project. `scopeShots` are the shots an
// export covers (none: every shot of the project). This form shows what the
// sheet will export; the exports and links come with the export screens.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace model { class Project; class Shot; }

namespace exporting {

class ShareSheet : public QWidget
{
    Q_OBJECT
public:
    ShareSheet(model::Project *project, std::optional<QList<model::Shot *>> scopeShots, QWidget *parent = nullptr);
    model::Project *project() const;
    // The number of shots an export covers.
    int scopeCount() const { return m_count; }
    bool isFiltered() const { return m_filtered; }
    QSize sizeHint() const override { return {520, 300}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<model::Project> m_project;
    int m_count = 0;
    bool m_filtered = false;
};

} // namespace exporting
