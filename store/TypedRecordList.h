// A record table whose records are all of one class R, made as R(owner)
// for a new record and R(data, size, owner) for a stored image. Each kind's
// table derives from it instead of writing the two factories again; Base
// is the table class it extends (CDBRecordList or one derived from it).
#pragma once

#include <cstdint>
#include <new>

#include "foundation/Status.h"
#include "store/DBRecordList.h"

template <class R, class Base = CDBRecordList>
class TDBRecordList : public Base {
public:
    using Base::Base;

    // A record that cannot be allocated is thrown as 'nilP'.
    CDBRecord* NewRecord() override
    {
        try {
            return new R(this->m_owner);
        } catch (const std::bad_alloc&) {
            ThrowStatus(kStatusNilP);
        }
    }
    // None for no data or when the record cannot be allocated (the load
    // then passes over it).
    CDBRecord* CreateRecordFromData(const uint8_t* data, uint32_t size) override
    {
        if (!data)
            return nullptr;
        try {
            return new R(data, size, this->m_owner);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
};
