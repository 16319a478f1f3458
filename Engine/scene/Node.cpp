#include "scene/Node.h"

namespace {
Node::Pool* sPool = nullptr;
}

void Node::CreatePool()
{
    if (!sPool)
        sPool = new Node::Pool;
}

void Node::FreePool()
{
    delete sPool;
    sPool = nullptr;
}

Node::Pool* Node::GetPool() { return sPool; }

Node::~Node()
{
    Unlink();
    while (Node* child = mpFirstChild)
        child->Detach(false);
}

void Node::Unlink()
{
    if (!mpParent)
        return;
    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpParent = nullptr;
    mpPrevSibling = nullptr;
    mpNextSibling = nullptr;
}

bool Node::IsInSubtree(const Node* node) const
{
    for (const Node* n = node; n; n = n->mpParent)
        if (n == this)
            return true;
    return false;
}

Node* Node::FindDescendant(Symbol name) const
{
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling) {
        if (child->mName == name)
            return child;
        if (Node* found = child->FindDescendant(name))
            return found;
    }
    return nullptr;
}

bool Node::AttachTo(Node* parent, bool keepWorld)
{
    if (!parent || IsInSubtree(parent))
        return false;
    Vector3 worldPosition;
    Quaternion worldRotation;
    if (keepWorld) {
        worldPosition = GetWorldPosition();
        worldRotation = GetWorldQuaternion();
    }
    Unlink();
    mpParent = parent;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling)
        mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;
    if (keepWorld) {
        // local = parent^-1 * world
        const Quaternion inverse = parent->GetWorldQuaternion().Conjugate();
        mLocalQuaternion = inverse * worldRotation;
        mLocalPosition = inverse * (worldPosition - parent->GetWorldPosition());
    }
    InvalidateGlobalTransform();
    return true;
}

void Node::Detach(bool keepWorld)
{
    if (!mpParent)
        return;
    if (keepWorld) {
        mLocalPosition = GetWorldPosition();
        mLocalQuaternion = GetWorldQuaternion();
    }
    Unlink();
    InvalidateGlobalTransform();
}

void Node::SetLocalPosition(const Vector3& position)
{
    mLocalPosition = position;
    if (mbGlobalValid)
        InvalidateGlobalTransform();
}

void Node::SetLocalQuaternion(const Quaternion& rotation)
{
    mLocalQuaternion = rotation;
    if (mbGlobalValid)
        InvalidateGlobalTransform();
}

void Node::InvalidateGlobalTransform()
{
    mbGlobalValid = false;
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling)
        child->InvalidateGlobalTransform();
}

void Node::UpdateGlobalTransform()
{
    if (mbGlobalValid)
        return;
    if (mpParent) {
        const Quaternion parentRotation = mpParent->GetWorldQuaternion();
        mGlobalPosition = mpParent->GetWorldPosition() + parentRotation * mLocalPosition;
        mGlobalQuaternion = parentRotation * mLocalQuaternion;
    } else {
        mGlobalPosition = mLocalPosition;
        mGlobalQuaternion = mLocalQuaternion;
    }
    mbGlobalValid = true;
}

Vector3 Node::GetWorldPosition()
{
    UpdateGlobalTransform();
    return mGlobalPosition;
}

Quaternion Node::GetWorldQuaternion()
{
    UpdateGlobalTransform();
    return mGlobalQuaternion;
}
