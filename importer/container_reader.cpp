/*
 * Reads the container's sections in file order through one shared reader, each step starting where
 * the last one stopped. The first stop ends the reading and is returned with the sections made so
 * far.
 */
#include "section_readers.h"

namespace gmdc::importer {

Staged<Container> ReadContainer(const unsigned char* data, size_t size) {
    Staged<Container> read;
    Container& container = read.value;
    // Null data counts as an empty file, whatever size says.
    ByteReader file(data, data != nullptr ? size : 0);
    container.fileSize = file.Remaining();

    Staged<ContainerHead> head = ReadContainerHeader(file);
    container.version = head.value.version;
    container.resourceName = std::move(head.value.resourceName);
    // The assignment is also the test. The value is moved over before it, so a stopped step still
    // hands on its partial result.
    if ((read.stop = std::move(head.stop))) {
        return read;
    }
    const uint32_t version = container.version;

    Staged<ElementBlocks> blocks = ReadElementBlocks(file, version);
    container.blocks = std::move(blocks.value);
    if ((read.stop = std::move(blocks.stop))) {
        return read;
    }

    // The sections must be read first, since list items are checked as indices into them.
    Staged<std::vector<ElementList>> lists =
        ReadElementLists(file, version, container.blocks.sections);
    container.lists = std::move(lists.value);
    if ((read.stop = std::move(lists.stop))) {
        return read;
    }

    Staged<std::vector<GroupSection>> groups =
        ReadGroupSections(file, version, container.lists.size());
    container.groups = std::move(groups.value);
    if ((read.stop = std::move(groups.stop))) {
        return read;
    }

    Staged<Skeleton> skeleton = ReadJointBlock(file, version);
    container.skeleton = std::move(skeleton.value);
    if ((read.stop = std::move(skeleton.stop))) {
        return read;
    }
    read.stop = SkipJointMeshes(file, version);
    return read;
}

} // namespace gmdc::importer
