// The working copies "tmp_<template>" that production leaves in the private
// temporary folder hold every value they were filled with, and so do the
// private files "batch_<pid>_<n>.*" of a batch that was interrupted. At
// start-up the program removes its own leftovers of earlier runs.
#pragma once

#include <QString>
#include <QStringList>

// Removes every "tmp_*" entry of the folder (working copies and unfinished
// copies of them), except those open in the word processor right now: a
// document the office has open keeps its lock file ".~lock.<name>#" beside
// it, and one the program's own office shows is asked of the office too. A
// lock of this machine whose office has ended (no office of the user runs
// with the profile the lock names) is stale: it goes with its copy.
// Returns the names removed. Other files (the temporary document) stay.
QStringList RemoveLeftoverWorkingCopies(const QString &folder);
// The same for the private temporary folder; nothing when it is not private.
// The leftovers of batches (RemoveLeftoverBatchFiles) go too.
QStringList RemoveLeftoverWorkingCopies();

// Removes the office's lock file beside the file (".~lock.<name>#") when it is
// stale: left by an office of this machine that has ended, as when the office
// was killed while it showed that working copy. The office would refuse to
// open the next copy of the same name while the lock stays. True when none is
// left.
bool RemoveStaleOfficeLock(const QString &file);

// Removes every "batch_<pid>_*" entry of the folder (a file, or a folder such
// as an office profile, with what it holds) whose process <pid> has ended, so
// that a batch still running beside the caller keeps its files, and the
// office's lock files of such working copies once their office has ended too
// (RemoveStaleOfficeLock). A link is removed as a link. Returns the names removed.
QStringList RemoveLeftoverBatchFiles(const QString &folder);
// The same for the private temporary folder; nothing when it is not private.
QStringList RemoveLeftoverBatchFiles();
