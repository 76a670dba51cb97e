#pragma once

// What an export draws or writes, taken from the store on the main thread as
// plain values: the renderers then work on their own copy, off the main
// thread, while sync may change or delete the shots meanwhile.
//
//   const StoryboardSnapshot s = StoryboardSnapshot::capture(*project, shots, allRefs);
//
// Texts that depend on the interface language (status labels, the type
// label) are looked up at capture time. Shots that are gone (deleted from
// the store, or null) are left out.

#include "model/ShotStatus.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model { class Project; class Shot; }

namespace exporting {

struct ShotSnapshot
{
    QUuid id;
    QString number;
    model::ShotStatus status;
    QString statusLabel;
    QString size;
    QString movement;
    QString focalLength;   // empty when absent
    QString shootingTime;
    QString shootingScene;
    std::optional<double> duration;
    QString content;
    QString dialogue;
    QString note;
    QString takeNote;
    QStringList tags;
    // (column name, shown text) of each active custom column with a
    // non-blank value, in column order (select columns show the option).
    QList<QPair<QString, QString>> customEntries;
    // One cell per active custom column of the project, as the CSV writes
    // it: the option name of a select column (empty without a match), the
    // stored value of any other column, untrimmed.
    QStringList customCells;
    // The reference images to show: the cover only, or every image with
    // "all reference images".
    QStringList imagePaths;
};

struct ProjectSnapshot
{
    QString name;
    QString typeLabel;
    QString ratioText;     // "16:9" for an orientation text that names none
    double aspect = 16.0 / 9.0;
    QString client;
    std::optional<QDateTime> shootingDate; // the start of its calendar day here
    int totalShots = 0;    // the project's ordered (live) shots
    QStringList customColumnNames; // active custom columns, in stored order
};

struct StoryboardSnapshot
{
    ProjectSnapshot project;
    QList<ShotSnapshot> shots;

    static StoryboardSnapshot capture(const model::Project &project, const QList<model::Shot *> &shots, bool allRefs);
    // Every image path of the snapshot, in drawing order, each once.
    QStringList imagePaths() const;
};

// The images a shot shows: with allRefs its stored list (else its cover),
// without it the cover alone; none when it has no image.
QStringList exportImagePaths(const model::Shot &shot, bool allRefs);

} // namespace exporting
