/*
 * After each post, reads the table again and returns to the same record number.
 */
#include "db/dataset/ado_table_avto_inc.h"

TADOTableAvtoInc::TADOTableAvtoInc(QObject *parent)
    : TADOTable(parent)
{
}

void TADOTableAvtoInc::AfterPostStep()
{
    const int recNo = RecNo();
    Requery();
    SetRecNo(recNo);
}
