#include "render/objects/Camera.h"

#include "core/uid/IdSlotTable.h"

Camera::Camera()
{
    mId = IdSlotTable::Instance().Acquire(this);
    GetCameraList().AddTail(this);
}

Camera::~Camera()
{
    GetCameraList().Remove(this);
    mpAgent = nullptr;
    if (mId)
        IdSlotTable::Instance().Release(mId);
}

Camera* Camera::FromId(uint32_t id) { return static_cast<Camera*>(IdSlotTable::Instance().Resolve(id)); }

LinkedList<Camera>& Camera::GetCameraList()
{
    static LinkedList<Camera> list;
    return list;
}

void Camera::UpdateAllProjections() {}
