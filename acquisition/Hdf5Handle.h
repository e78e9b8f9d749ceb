// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <hdf5.h>

// Closes an HDF5 identifier with its own function at the end of a scope.
template<herr_t (*Close)(hid_t)>
struct Hdf5Handle
{
    hid_t id = -1;
    explicit Hdf5Handle(hid_t i)
        : id(i)
    { }
    ~Hdf5Handle()
    {
        if (id >= 0)
            Close(id);
    }
    Hdf5Handle(const Hdf5Handle &) = delete;
    Hdf5Handle &operator=(const Hdf5Handle &) = delete;
    bool ok() const { return id >= 0; }
};
