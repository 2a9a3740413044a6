// The data module's switch between engines: the working database may be a
// file or a server, the demonstration database is always a file.
#include "db/data_module.h"

void TfData::UseConnection(std::unique_ptr<DbConnection> connection)
{
    Con->Close();
    for (TDataSet *dataSet : {static_cast<TDataSet *>(Shablon), static_cast<TDataSet *>(Fio),
                              static_cast<TDataSet *>(FioValue), static_cast<TDataSet *>(ShablonFld),
                              static_cast<TDataSet *>(SprField), static_cast<TDataSet *>(tSprField),
                              static_cast<TDataSet *>(Command)})
        dataSet->SetConnection(connection.get());
    Con = std::move(connection);
}
