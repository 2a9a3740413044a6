/*
 * Connects six dataset signals to one refresh callback, run in the receiver's context, so a bound
 * control reads its value again after any change the dataset reports.
 */
#include "ui/widgets/dataset_link.h"

#include "db/dataset/dataset.h"

void FollowCurrentRow(TDataSet *dataSet, QObject *receiver, const std::function<void()> &refresh)
{
    QObject::connect(dataSet, &TDataSet::RowsReset, receiver, refresh);
    QObject::connect(dataSet, &TDataSet::CurrentChanged, receiver, refresh);
    QObject::connect(dataSet, &TDataSet::RowChanged, receiver, refresh);
    QObject::connect(dataSet, &TDataSet::RowInserted, receiver, refresh);
    QObject::connect(dataSet, &TDataSet::RowRemoved, receiver, refresh);
    QObject::connect(dataSet, &TDataSet::StateChanged, receiver, refresh);
}
