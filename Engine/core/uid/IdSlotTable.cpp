/*
 * Holds the process's handle tables. Each table numbers its slots on its own, so a handle must be
 * resolved in the table that issued it; another could hold a different object under the same
 * number.
 */
#include "core/uid/IdSlotTable.h"

// Each table is built on first use by its getter and lives until exit.
IdSlotTable& IdSlotTable::Instance()
{
    static IdSlotTable sTable;
    return sTable;
}

// Constant-initialised, so static initialisers can use it in any order.
constinit ObjectSlotTable<4096> gObjectSlotTable1;

ObjectSlotTable<4096>& GetObjectSlotTable2()
{
    static ObjectSlotTable<4096> sTable;
    return sTable;
}

ObjectSlotTable<4096>& GetObjectSlotTable3()
{
    static ObjectSlotTable<4096> sTable;
    return sTable;
}

ObjectSlotTable<1024>& GetObjectSlotTable4()
{
    static ObjectSlotTable<1024> sTable;
    return sTable;
}

ObjectSlotTable<1024>& GetObjectSlotTable5()
{
    static ObjectSlotTable<1024> sTable;
    return sTable;
}

ObjectSlotTable<1024>& GetObjectSlotTable6()
{
    static ObjectSlotTable<1024> sTable;
    return sTable;
}
