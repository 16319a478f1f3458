/*
 * Serialises a texture into a write stream and answers with the result of closing it.
 */
#include "render/device/TextureFileWriter.h"

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "render/device/K5Texture.h"

bool WriteTextureFile(K5Texture& texture, const String& path)
{
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write))
        return false;
    // A failure is only marked here, so Close still runs and ends the stream.
    if (Meta::PerformOperation(&texture, GetMetaClassDescription<K5Texture>(), nullptr, eMetaOpSerialize, &stream) !=
        eMetaOp_Succeed)
        stream.SetFailed();
    return stream.Close();
}
