// vk_api.h -- the few Vulkan 1.3 declarations the Vulkan back end uses, written out by hand: the
// handles, enumerators, structures and entry-point types. Nothing here links against a loader;
// every entry point is fetched at run time through the caller's vkGetInstanceProcAddr.
//
// Layouts follow the Vulkan ABI on the platforms the program builds for (C structures with the
// natural alignment); only the members the back end reads are named where a structure is large.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

using Bool32 = uint32_t;
using DeviceSize = uint64_t;
using Flags = uint32_t;

// Dispatchable handles are pointers; the others 64-bit values.
using Instance = struct Instance_T *;
using PhysicalDevice = struct PhysicalDevice_T *;
using Device = struct Device_T *;
using Queue = struct Queue_T *;
using CommandBuffer = struct CommandBuffer_T *;
using Handle = uint64_t;
using Semaphore = Handle;
using Fence = Handle;
using DeviceMemory = Handle;
using Buffer = Handle;
using Image = Handle;
using ImageView = Handle;
using ShaderModule = Handle;
using PipelineLayout = Handle;
using Pipeline = Handle;
using Sampler = Handle;
using DescriptorSetLayout = Handle;
using DescriptorPool = Handle;
using DescriptorSet = Handle;
using CommandPool = Handle;
using PipelineCache = Handle;
using RenderPass = Handle;
using SurfaceKHR = Handle;
using SwapchainKHR = Handle;

using Result = int32_t;
// Errors are negative while SUCCESS and the status codes are zero or above, so a test for failure
// is `r < 0`. Comparing with SUCCESS alone would also reject SUBOPTIMAL_KHR, where the image can
// still be presented. Extension codes are 1000000000 plus 1000 per extension plus an offset:
// 1000001003 is extension block 1, code 3.
enum : Result {
    SUCCESS = 0,
    NOT_READY = 1,
    TIMEOUT = 2,
    ERROR_OUT_OF_HOST_MEMORY = -1,
    ERROR_OUT_OF_DEVICE_MEMORY = -2,
    ERROR_DEVICE_LOST = -4,
    SUBOPTIMAL_KHR = 1000001003,
    ERROR_OUT_OF_DATE_KHR = -1000001004,
};

// The driver tells structures apart by this number alone, above all in a pNext chain, where it
// sees nothing but untyped pointers. A value that doesn't match the structure it sits in makes the
// driver skip the structure or read it with the wrong layout.
enum : uint32_t {
    STYPE_APPLICATION_INFO = 0,
    STYPE_INSTANCE_CREATE_INFO = 1,
    STYPE_DEVICE_QUEUE_CREATE_INFO = 2,
    STYPE_DEVICE_CREATE_INFO = 3,
    STYPE_SUBMIT_INFO = 4,
    STYPE_MEMORY_ALLOCATE_INFO = 5,
    STYPE_FENCE_CREATE_INFO = 8,
    STYPE_SEMAPHORE_CREATE_INFO = 9,
    STYPE_BUFFER_CREATE_INFO = 12,
    STYPE_IMAGE_CREATE_INFO = 14,
    STYPE_IMAGE_VIEW_CREATE_INFO = 15,
    STYPE_SHADER_MODULE_CREATE_INFO = 16,
    STYPE_PIPELINE_SHADER_STAGE_CREATE_INFO = 18,
    STYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO = 19,
    STYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO = 20,
    STYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO = 22,
    STYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO = 23,
    STYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO = 24,
    STYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO = 25,
    STYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO = 26,
    STYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO = 27,
    STYPE_GRAPHICS_PIPELINE_CREATE_INFO = 28,
    STYPE_PIPELINE_LAYOUT_CREATE_INFO = 30,
    STYPE_SAMPLER_CREATE_INFO = 31,
    STYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO = 32,
    STYPE_DESCRIPTOR_POOL_CREATE_INFO = 33,
    STYPE_DESCRIPTOR_SET_ALLOCATE_INFO = 34,
    STYPE_WRITE_DESCRIPTOR_SET = 35,
    STYPE_COMMAND_POOL_CREATE_INFO = 39,
    STYPE_COMMAND_BUFFER_ALLOCATE_INFO = 40,
    STYPE_COMMAND_BUFFER_BEGIN_INFO = 42,
    STYPE_IMAGE_MEMORY_BARRIER = 45,
    STYPE_MEMORY_BARRIER = 46,
    STYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES = 53,
    STYPE_SWAPCHAIN_CREATE_INFO_KHR = 1000001000,
    STYPE_PRESENT_INFO_KHR = 1000001001,
    // Dynamic rendering became core in 1.3 but kept its extension-block numbers, so these large
    // values are right even when no extension is enabled.
    STYPE_RENDERING_INFO = 1000044000,
    STYPE_RENDERING_ATTACHMENT_INFO = 1000044001,
    STYPE_PIPELINE_RENDERING_CREATE_INFO = 1000044002,
    STYPE_PHYSICAL_DEVICE_FEATURES_2 = 1000059000,
    STYPE_PHYSICAL_DEVICE_PROPERTIES_2 = 1000059001,
    STYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO = 1000072000,
    STYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO = 1000072001,
    STYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT = 1000178000,
    STYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT = 1000178001,
    STYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT = 1000178002,
};

// One unscoped enum holds many unrelated groups, so numbers repeat:
// MEMORY_PROPERTY_HOST_COHERENT_BIT, IMAGE_USAGE_SAMPLED_BIT and IMAGE_ASPECT_STENCIL_BIT are all
// 4. The compiler accepts any of them in any uint32_t member, so the prefix has to be matched to
// the member by eye.
enum : uint32_t {
    FORMAT_UNDEFINED = 0,
    FORMAT_R8_UINT = 13,
    FORMAT_R8G8B8A8_UNORM = 37,
    FORMAT_B8G8R8A8_UNORM = 44,
    FORMAT_B8G8R8A8_SRGB = 50,
    FORMAT_R16G16B16A16_UINT = 95,
    FORMAT_R32_SFLOAT = 100,
    FORMAT_R32G32_SFLOAT = 103,
    FORMAT_R32G32B32_SFLOAT = 106,
    // Support for these two combined depth and stencil formats varies by device. Vulkan promises
    // at least one of them as an attachment, so the choice has to be made from the format's
    // features at run time.
    FORMAT_D24_UNORM_S8_UINT = 129,
    FORMAT_D32_SFLOAT_S8_UINT = 130,

    // The major number sits from bit 22, the minor from bit 12 and the patch below that: 4194304 +
    // 12288 = 4206592. Versions packed this way can be compared as plain integers.
    API_VERSION_1_3 = (1u << 22) | (3u << 12),

    QUEUE_GRAPHICS_BIT = 1,
    PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU = 1,
    PHYSICAL_DEVICE_TYPE_DISCRETE_GPU = 2,
    PHYSICAL_DEVICE_TYPE_CPU = 4,

    // These are bits to be tested together. Host-visible memory without the coherent bit needs
    // explicit flushes after CPU writes and invalidation before CPU reads.
    MEMORY_PROPERTY_DEVICE_LOCAL_BIT = 1,
    MEMORY_PROPERTY_HOST_VISIBLE_BIT = 2,
    MEMORY_PROPERTY_HOST_COHERENT_BIT = 4,
    MEMORY_PROPERTY_HOST_CACHED_BIT = 8,
    MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT = 16,

    // Features are reported separately for linear tiling, optimal tiling and buffers, so test
    // these bits against the FormatProperties member for the tiling the image will have.
    FORMAT_FEATURE_COLOR_ATTACHMENT_BIT = 0x80,
    FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT = 0x200,
    FORMAT_FEATURE_BLIT_DST_BIT = 0x800,
    FORMAT_FEATURE_TRANSFER_DST_BIT = 0x8000,
    EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT = 0x80,

    // Without this flag a command buffer can't be reset on its own, nor by beginning it again;
    // only the whole pool can be.
    COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT = 2,
    COMMAND_BUFFER_LEVEL_PRIMARY = 0,
    COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT = 1,
    // A fence made signalled lets the first wait return at once. Otherwise, waiting before
    // anything was submitted with it would block until the timeout.
    FENCE_CREATE_SIGNALED_BIT = 1,

    BUFFER_USAGE_TRANSFER_SRC_BIT = 1,
    BUFFER_USAGE_TRANSFER_DST_BIT = 2,
    BUFFER_USAGE_UNIFORM_BUFFER_BIT = 0x10,
    BUFFER_USAGE_STORAGE_BUFFER_BIT = 0x20,
    BUFFER_USAGE_INDEX_BUFFER_BIT = 0x40,
    BUFFER_USAGE_VERTEX_BUFFER_BIT = 0x80,
    SHARING_MODE_EXCLUSIVE = 0,

    IMAGE_TYPE_2D = 1,
    IMAGE_VIEW_TYPE_2D = 1,
    IMAGE_TILING_OPTIMAL = 0,
    IMAGE_TILING_LINEAR = 1,
    SAMPLE_COUNT_1_BIT = 1,
    IMAGE_USAGE_TRANSFER_SRC_BIT = 1,
    IMAGE_USAGE_TRANSFER_DST_BIT = 2,
    IMAGE_USAGE_SAMPLED_BIT = 4,
    IMAGE_USAGE_COLOR_ATTACHMENT_BIT = 0x10,
    IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT = 0x20,
    // Meant for attachments whose contents never leave the render, and the usage that permits
    // backing an image with MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT memory.
    IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT = 0x40,
    IMAGE_ASPECT_COLOR_BIT = 1,
    IMAGE_ASPECT_DEPTH_BIT = 2,
    IMAGE_ASPECT_STENCIL_BIT = 4,
    // As the old layout of a barrier this lets the driver throw the pixels away. An image whose
    // contents must survive needs its real current layout there.
    IMAGE_LAYOUT_UNDEFINED = 0,
    IMAGE_LAYOUT_GENERAL = 1,
    IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL = 3,
    IMAGE_LAYOUT_PRESENT_SRC_KHR = 1000001002,

    // FIFO is the one mode every surface has to support, so it is the fallback. IMMEDIATE may
    // tear; MAILBOX replaces a waiting image with the newer one.
    PRESENT_MODE_IMMEDIATE_KHR = 0,
    PRESENT_MODE_MAILBOX_KHR = 1,
    PRESENT_MODE_FIFO_KHR = 2,
    COLOR_SPACE_SRGB_NONLINEAR_KHR = 0,
    // The identity transform is 1 and isn't named here. The 90 and 270 degree turns swap width and
    // height; 180 doesn't.
    SURFACE_TRANSFORM_ROTATE_90_BIT_KHR = 2,
    SURFACE_TRANSFORM_ROTATE_180_BIT_KHR = 4,
    SURFACE_TRANSFORM_ROTATE_270_BIT_KHR = 8,
    COMPOSITE_ALPHA_OPAQUE_BIT_KHR = 1,
    COMPOSITE_ALPHA_INHERIT_BIT_KHR = 8,

    FILTER_NEAREST = 0,
    FILTER_LINEAR = 1,
    SAMPLER_MIPMAP_MODE_NEAREST = 0,
    SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE = 2,
    BORDER_COLOR_FLOAT_TRANSPARENT_BLACK = 0,

    DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER = 1,
    DESCRIPTOR_TYPE_UNIFORM_BUFFER = 6,
    DESCRIPTOR_TYPE_STORAGE_BUFFER = 7,
    // Sets can be freed one by one only from a pool made with this flag; other pools give their
    // sets back all at once, on reset or destruction.
    DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT = 1,

    SHADER_STAGE_VERTEX_BIT = 1,
    SHADER_STAGE_FRAGMENT_BIT = 0x10,

    VERTEX_INPUT_RATE_VERTEX = 0,
    PRIMITIVE_TOPOLOGY_TRIANGLE_LIST = 3,
    POLYGON_MODE_FILL = 0,
    CULL_MODE_NONE = 0,
    FRONT_FACE_COUNTER_CLOCKWISE = 0,

    // The numbers work as bits: less is 1, equal 2, greater 4. So LESS_OR_EQUAL is 1 + 2 = 3,
    // NOT_EQUAL is 1 + 4 = 5 and ALWAYS is 7. The incoming value stands on the left: LESS passes
    // when the new depth is below the stored one.
    COMPARE_OP_NEVER = 0,
    COMPARE_OP_LESS = 1,
    COMPARE_OP_EQUAL = 2,
    COMPARE_OP_LESS_OR_EQUAL = 3,
    COMPARE_OP_NOT_EQUAL = 5,
    COMPARE_OP_ALWAYS = 7,
    STENCIL_OP_KEEP = 0,
    STENCIL_OP_REPLACE = 2,
    STENCIL_FACE_FRONT_AND_BACK = 3,

    // The source and destination are each scaled by their factor, then joined by the blend
    // operation. The CONSTANT factors read the blend constants, which come from the pipeline or,
    // if declared dynamic, from the command buffer.
    BLEND_FACTOR_ZERO = 0,
    BLEND_FACTOR_ONE = 1,
    BLEND_FACTOR_SRC_ALPHA = 6,
    BLEND_FACTOR_ONE_MINUS_SRC_ALPHA = 7,
    BLEND_FACTOR_CONSTANT_COLOR = 10,
    BLEND_FACTOR_CONSTANT_ALPHA = 12,
    BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA = 13,
    BLEND_OP_ADD = 0,
    // Takes the source away from the destination, not the other way round: with both factors ONE,
    // destination 0.75 and source 0.25 give 0.5.
    BLEND_OP_REVERSE_SUBTRACT = 2,
    // Red, green, blue and alpha are bits 1, 2, 4 and 8, so 0x7 leaves the alpha already stored in
    // the attachment untouched.
    COLOR_COMPONENT_RGB = 0x7,
    COLOR_COMPONENT_RGBA = 0xF,

    // A state listed as dynamic has its value in the pipeline ignored, and must be set in the
    // command buffer before a draw that uses it. The 1000267xxx entries keep their extension
    // numbers though they are core in 1.3.
    DYNAMIC_STATE_VIEWPORT = 0,
    DYNAMIC_STATE_SCISSOR = 1,
    DYNAMIC_STATE_BLEND_CONSTANTS = 4,
    DYNAMIC_STATE_STENCIL_COMPARE_MASK = 6,
    DYNAMIC_STATE_STENCIL_WRITE_MASK = 7,
    DYNAMIC_STATE_STENCIL_REFERENCE = 8,
    DYNAMIC_STATE_DEPTH_TEST_ENABLE = 1000267006,
    DYNAMIC_STATE_DEPTH_WRITE_ENABLE = 1000267007,
    DYNAMIC_STATE_DEPTH_COMPARE_OP = 1000267008,
    DYNAMIC_STATE_STENCIL_TEST_ENABLE = 1000267010,
    DYNAMIC_STATE_STENCIL_OP = 1000267011,

    PIPELINE_BIND_POINT_GRAPHICS = 0,
    INDEX_TYPE_UINT32 = 1,
    ATTACHMENT_LOAD_OP_LOAD = 0,
    ATTACHMENT_LOAD_OP_CLEAR = 1,
    // The old contents become undefined, so use this only where every pixel that matters will be
    // drawn again; LOAD is what keeps them.
    ATTACHMENT_LOAD_OP_DONT_CARE = 2,
    ATTACHMENT_STORE_OP_STORE = 0,
    ATTACHMENT_STORE_OP_DONT_CARE = 1,

    // Used on both sides of a barrier with the two memory access bits below, this orders all
    // earlier work before all later work. It is the broadest barrier, and costs the most overlap
    // on the GPU.
    PIPELINE_STAGE_ALL_COMMANDS_BIT = 0x10000,
    ACCESS_MEMORY_READ_BIT = 0x8000,
    ACCESS_MEMORY_WRITE_BIT = 0x10000,
    // In both queue family members of an image barrier this means no change of ownership. Zero
    // isn't a neutral value there, since it names the first family.
    QUEUE_FAMILY_IGNORED = ~0u,
};

struct Extent2D { uint32_t width, height; };
struct Extent3D { uint32_t width, height, depth; };
struct Offset2D { int32_t x, y; };
struct Offset3D { int32_t x, y, z; };
// The offset is signed and the extent unsigned, so arithmetic mixing the two turns unsigned in
// C++: clamp a negative offset before adding the extent to it.
struct Rect2D { Offset2D offset; Extent2D extent; };
struct Viewport { float x, y, width, height, minDepth, maxDepth; };

struct ApplicationInfo {
    uint32_t sType; const void *pNext;
    const char *pApplicationName; uint32_t applicationVersion;
    const char *pEngineName; uint32_t engineVersion; uint32_t apiVersion;
};
// The pointer members are borrowed for the length of the create call, and each count says how many
// entries its pointer leads to; a count of zero leaves the pointer unread.
struct InstanceCreateInfo {
    uint32_t sType; const void *pNext; Flags flags;
    const ApplicationInfo *pApplicationInfo;
    uint32_t enabledLayerCount; const char *const *ppEnabledLayerNames;
    uint32_t enabledExtensionCount; const char *const *ppEnabledExtensionNames;
};

// The device limits up to the sub-pixel precision, then the rest unread.
struct PhysicalDeviceLimits {
    uint32_t maxImageDimension1D, maxImageDimension2D, maxImageDimension3D, maxImageDimensionCube;
    uint32_t maxImageArrayLayers, maxTexelBufferElements, maxUniformBufferRange, maxStorageBufferRange;
    uint32_t maxPushConstantsSize, maxMemoryAllocationCount, maxSamplerAllocationCount;
    // Eleven 32-bit members take 44 bytes, so four bytes of padding put this at offset 48.
    DeviceSize bufferImageGranularity, sparseAddressSpaceSize;
    // Stands in for the 46 members in between: 64 + 46 * 4 = 248, the offset where
    // subPixelPrecisionBits must lie. To name one of them, split the array and keep the total.
    uint32_t unread0[46];
    uint32_t subPixelPrecisionBits;
    // Fills the structure up to 252 + 252 = 504 bytes. The driver writes the full size whatever is
    // named here, so a shorter tail would let it write past the end and would also move `sparse`
    // in PhysicalDeviceProperties.
    uint8_t unread1[252];
};
struct PhysicalDeviceProperties {
    // driverVersion is packed in a way each vendor chooses, unlike apiVersion, which follows the
    // layout of API_VERSION_1_3.
    uint32_t apiVersion, driverVersion, vendorID, deviceID, deviceType;
    char deviceName[256];
    uint8_t pipelineCacheUUID[16];
    PhysicalDeviceLimits limits;
    Bool32 sparse[5];
};
struct QueueFamilyProperties { Flags queueFlags; uint32_t queueCount, timestampValidBits; Extent3D granularity; };
struct MemoryType { Flags propertyFlags; uint32_t heapIndex; };
struct MemoryHeap { DeviceSize size; Flags flags; };
// Both arrays have a fixed size, but only the first memoryTypeCount and memoryHeapCount entries
// mean anything. A type's heapIndex points into memoryHeaps.
struct PhysicalDeviceMemoryProperties {
    uint32_t memoryTypeCount; MemoryType memoryTypes[32];
    uint32_t memoryHeapCount; MemoryHeap memoryHeaps[16];
};
struct FormatProperties { Flags linearTilingFeatures, optimalTilingFeatures, bufferFeatures; };
// The core features as a flat run of 55 flags, found by position rather than by name. The count
// must stay 55, because a query fills all of them.
struct PhysicalDeviceFeatures2 { uint32_t sType; void *pNext; Bool32 features[55]; };
struct PhysicalDeviceProperties2 { uint32_t sType; void *pNext; PhysicalDeviceProperties properties; };
// An imported pointer and its size must both be multiples of this alignment. At 4096, a block of
// 10000 bytes has to be imported as 12288, so the host allocation must really reach that far.
struct PhysicalDeviceExternalMemoryHostPropertiesEXT { uint32_t sType; void *pNext; DeviceSize minImportedHostPointerAlignment; };
struct ExternalMemoryImageCreateInfo { uint32_t sType; const void *pNext; Flags handleTypes; };
struct ExternalMemoryBufferCreateInfo { uint32_t sType; const void *pNext; Flags handleTypes; };
// Chained to MemoryAllocateInfo to wrap existing host memory instead of allocating. The driver
// doesn't take ownership: the memory must outlive the DeviceMemory and be freed by whoever
// allocated it.
struct ImportMemoryHostPointerInfoEXT { uint32_t sType; const void *pNext; uint32_t handleType; void *pHostPointer; };
// The memory types this pointer can be imported as. They have to be intersected with the
// resource's own memoryTypeBits, and an empty result means the import can't be used.
struct MemoryHostPointerPropertiesEXT { uint32_t sType; void *pNext; uint32_t memoryTypeBits; };
struct ImageSubresource { Flags aspectMask; uint32_t mipLevel, arrayLayer; };
// For linear images, a row starts at offset + y * rowPitch. rowPitch may be larger than the pixels
// need: 100 pixels of 4 bytes fill 400, yet with a pitch of 512 row 3 starts 1536 bytes after
// offset.
struct SubresourceLayout { DeviceSize offset, size, rowPitch, arrayPitch, depthPitch; };
// The driver reads these flags by position, so all 15 stay in this order even where only a few are
// used. dynamicRendering must be enabled before pipelines and rendering can go without a render
// pass.
struct PhysicalDeviceVulkan13Features {
    uint32_t sType; void *pNext;
    Bool32 robustImageAccess, inlineUniformBlock, descriptorBindingInlineUniformBlockUpdateAfterBind;
    Bool32 pipelineCreationCacheControl, privateData, shaderDemoteToHelperInvocation, shaderTerminateInvocation;
    Bool32 subgroupSizeControl, computeFullSubgroups, synchronization2, textureCompressionASTC_HDR;
    Bool32 shaderZeroInitializeWorkgroupMemory, dynamicRendering, shaderIntegerDotProduct, maintenance4;
};
struct DeviceQueueCreateInfo {
    uint32_t sType; const void *pNext; Flags flags;
    uint32_t queueFamilyIndex, queueCount; const float *pQueuePriorities;
};
struct DeviceCreateInfo {
    uint32_t sType; const void *pNext; Flags flags;
    uint32_t queueCreateInfoCount; const DeviceQueueCreateInfo *pQueueCreateInfos;
    uint32_t enabledLayerCount; const char *const *ppEnabledLayerNames;
    uint32_t enabledExtensionCount; const char *const *ppEnabledExtensionNames;
    // Must be null when a PhysicalDeviceFeatures2 is chained through pNext, since the features may
    // be given in only one of the two places.
    const void *pEnabledFeatures;
};
struct CommandPoolCreateInfo { uint32_t sType; const void *pNext; Flags flags; uint32_t queueFamilyIndex; };
struct CommandBufferAllocateInfo {
    uint32_t sType; const void *pNext; CommandPool commandPool; uint32_t level, commandBufferCount;
};
struct CommandBufferBeginInfo { uint32_t sType; const void *pNext; Flags flags; const void *pInheritanceInfo; };
struct FenceCreateInfo { uint32_t sType; const void *pNext; Flags flags; };
struct SubmitInfo {
    uint32_t sType; const void *pNext;
    // pWaitDstStageMask runs parallel to pWaitSemaphores, one mask for each semaphore, and both
    // are waitSemaphoreCount long.
    uint32_t waitSemaphoreCount; const Semaphore *pWaitSemaphores; const Flags *pWaitDstStageMask;
    uint32_t commandBufferCount; const CommandBuffer *pCommandBuffers;
    uint32_t signalSemaphoreCount; const Semaphore *pSignalSemaphores;
};
struct BufferCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; DeviceSize size; Flags usage;
    uint32_t sharingMode, queueFamilyIndexCount; const uint32_t *pQueueFamilyIndices;
};
// Bit i of memoryTypeBits allows memory type i: 0b0110 permits types 1 and 2 only. Among those,
// pick one whose propertyFlags contain every wanted bit. The size can exceed what was asked for at
// creation, so allocate this one.
struct MemoryRequirements { DeviceSize size, alignment; uint32_t memoryTypeBits; };
struct MemoryAllocateInfo { uint32_t sType; const void *pNext; DeviceSize allocationSize; uint32_t memoryTypeIndex; };
struct ImageCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t imageType, format; Extent3D extent;
    uint32_t mipLevels, arrayLayers, samples, tiling; Flags usage;
    uint32_t sharingMode, queueFamilyIndexCount; const uint32_t *pQueueFamilyIndices; uint32_t initialLayout;
};
struct ImageSubresourceRange { Flags aspectMask; uint32_t baseMipLevel, levelCount, baseArrayLayer, layerCount; };
struct ImageViewCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; Image image; uint32_t viewType, format;
    // Zero in each component is the identity swizzle, so a zeroed array leaves the channels as
    // they are.
    uint32_t components[4]; ImageSubresourceRange subresourceRange;
};
struct SamplerCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t magFilter, minFilter, mipmapMode;
    uint32_t addressModeU, addressModeV, addressModeW; float mipLodBias; Bool32 anisotropyEnable;
    float maxAnisotropy; Bool32 compareEnable; uint32_t compareOp; float minLod, maxLod;
    uint32_t borderColor; Bool32 unnormalizedCoordinates;
};
struct DescriptorSetLayoutBinding {
    uint32_t binding, descriptorType, descriptorCount; Flags stageFlags; const Sampler *pImmutableSamplers;
};
struct DescriptorSetLayoutCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t bindingCount; const DescriptorSetLayoutBinding *pBindings;
};
struct DescriptorPoolSize { uint32_t type, descriptorCount; };
// Two limits apply together: maxSets caps the number of sets, and the pool sizes cap the
// descriptors of each type summed over all those sets.
struct DescriptorPoolCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t maxSets, poolSizeCount; const DescriptorPoolSize *pPoolSizes;
};
struct DescriptorSetAllocateInfo {
    uint32_t sType; const void *pNext; DescriptorPool descriptorPool; uint32_t descriptorSetCount;
    const DescriptorSetLayout *pSetLayouts;
};
struct DescriptorImageInfo { Sampler sampler; ImageView imageView; uint32_t imageLayout; };
struct DescriptorBufferInfo { Buffer buffer; DeviceSize offset, range; };
// Only the pointer that suits descriptorType is read. pBufferInfo is untyped here, so the compiler
// won't notice if it leads to something other than DescriptorBufferInfo.
struct WriteDescriptorSet {
    uint32_t sType; const void *pNext; DescriptorSet dstSet; uint32_t dstBinding, dstArrayElement, descriptorCount;
    uint32_t descriptorType; const DescriptorImageInfo *pImageInfo; const void *pBufferInfo; const void *pTexelBufferView;
};
struct PushConstantRange { Flags stageFlags; uint32_t offset, size; };
struct PipelineLayoutCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t setLayoutCount; const DescriptorSetLayout *pSetLayouts;
    uint32_t pushConstantRangeCount; const PushConstantRange *pPushConstantRanges;
};
// codeSize counts bytes although pCode points to 32-bit words: 100 words need a codeSize of 400.
struct ShaderModuleCreateInfo { uint32_t sType; const void *pNext; Flags flags; size_t codeSize; const uint32_t *pCode; };
struct SpecializationMapEntry { uint32_t constantID, offset; size_t size; };
struct SpecializationInfo { uint32_t mapEntryCount; const SpecializationMapEntry *pMapEntries; size_t dataSize; const void *pData; };
struct PipelineShaderStageCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t stage; ShaderModule module; const char *pName;
    const SpecializationInfo *pSpecializationInfo;
};
struct VertexInputBindingDescription { uint32_t binding, stride, inputRate; };
struct VertexInputAttributeDescription { uint32_t location, binding, format, offset; };
struct PipelineVertexInputStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags;
    uint32_t vertexBindingDescriptionCount; const VertexInputBindingDescription *pVertexBindingDescriptions;
    uint32_t vertexAttributeDescriptionCount; const VertexInputAttributeDescription *pVertexAttributeDescriptions;
};
struct PipelineInputAssemblyStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t topology; Bool32 primitiveRestartEnable;
};
// Both counts must be set even when the viewport and scissor are dynamic; only the pointers may
// then be null.
struct PipelineViewportStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t viewportCount; const Viewport *pViewports;
    uint32_t scissorCount; const Rect2D *pScissors;
};
struct PipelineRasterizationStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; Bool32 depthClampEnable, rasterizerDiscardEnable;
    uint32_t polygonMode; Flags cullMode; uint32_t frontFace; Bool32 depthBiasEnable;
    // Zero isn't a usable lineWidth: it has to be 1.0 unless the wide lines feature is enabled, so
    // a zeroed structure still needs this member set.
    float depthBiasConstantFactor, depthBiasClamp, depthBiasSlopeFactor, lineWidth;
};
struct PipelineMultisampleStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t rasterizationSamples; Bool32 sampleShadingEnable;
    float minSampleShading; const uint32_t *pSampleMask; Bool32 alphaToCoverageEnable, alphaToOneEnable;
};
// compareMask is applied to the reference and the stored value before comparing, while writeMask
// limits which stored bits may change. depthFailOp applies when the stencil test passes but the
// depth test fails.
struct StencilOpState { uint32_t failOp, passOp, depthFailOp, compareOp, compareMask, writeMask, reference; };
struct PipelineDepthStencilStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; Bool32 depthTestEnable, depthWriteEnable;
    uint32_t depthCompareOp; Bool32 depthBoundsTestEnable, stencilTestEnable; StencilOpState front, back;
    float minDepthBounds, maxDepthBounds;
};
// With blendEnable off the source replaces the destination and the factors are ignored, but
// colorWriteMask still applies.
struct PipelineColorBlendAttachmentState {
    Bool32 blendEnable; uint32_t srcColorBlendFactor, dstColorBlendFactor, colorBlendOp;
    uint32_t srcAlphaBlendFactor, dstAlphaBlendFactor, alphaBlendOp; Flags colorWriteMask;
};
struct PipelineColorBlendStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; Bool32 logicOpEnable; uint32_t logicOp;
    uint32_t attachmentCount; const PipelineColorBlendAttachmentState *pAttachments; float blendConstants[4];
};
struct PipelineDynamicStateCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t dynamicStateCount; const uint32_t *pDynamicStates;
};
// Chained to GraphicsPipelineCreateInfo with renderPass left 0, it takes the place of a render
// pass. The formats must agree with the attachments bound when drawing; FORMAT_UNDEFINED means
// there is none.
struct PipelineRenderingCreateInfo {
    uint32_t sType; const void *pNext; uint32_t viewMask, colorAttachmentCount; const uint32_t *pColorAttachmentFormats;
    uint32_t depthAttachmentFormat, stencilAttachmentFormat;
};
struct GraphicsPipelineCreateInfo {
    uint32_t sType; const void *pNext; Flags flags; uint32_t stageCount; const PipelineShaderStageCreateInfo *pStages;
    const PipelineVertexInputStateCreateInfo *pVertexInputState;
    const PipelineInputAssemblyStateCreateInfo *pInputAssemblyState;
    const void *pTessellationState;
    const PipelineViewportStateCreateInfo *pViewportState;
    const PipelineRasterizationStateCreateInfo *pRasterizationState;
    const PipelineMultisampleStateCreateInfo *pMultisampleState;
    const PipelineDepthStencilStateCreateInfo *pDepthStencilState;
    const PipelineColorBlendStateCreateInfo *pColorBlendState;
    const PipelineDynamicStateCreateInfo *pDynamicState;
    PipelineLayout layout; RenderPass renderPass; uint32_t subpass; Pipeline basePipelineHandle;
    int32_t basePipelineIndex;
};
struct MemoryBarrier { uint32_t sType; const void *pNext; Flags srcAccessMask, dstAccessMask; };
struct ImageMemoryBarrier {
    uint32_t sType; const void *pNext; Flags srcAccessMask, dstAccessMask; uint32_t oldLayout, newLayout;
    uint32_t srcQueueFamilyIndex, dstQueueFamilyIndex; Image image; ImageSubresourceRange subresourceRange;
};
struct ImageSubresourceLayers { Flags aspectMask; uint32_t mipLevel, baseArrayLayer, layerCount; };
// bufferRowLength counts texels, not bytes, and 0 means tightly packed rows. With a row length of
// 1024 and 4-byte texels, texel (2, 3) lies at bufferOffset + (3 * 1024 + 2) * 4 = 12296.
struct BufferImageCopy {
    DeviceSize bufferOffset; uint32_t bufferRowLength, bufferImageHeight;
    ImageSubresourceLayers imageSubresource; Offset3D imageOffset; Extent3D imageExtent;
};
// Each pair of offsets gives two opposite corners, the second exclusive. Swapping a coordinate
// between them mirrors the copy, and a 2D image needs z to run from 0 to 1.
struct ImageBlit {
    ImageSubresourceLayers srcSubresource; Offset3D srcOffsets[2];
    ImageSubresourceLayers dstSubresource; Offset3D dstOffsets[2];
};
struct ExtensionProperties { char extensionName[256]; uint32_t specVersion; };
struct SemaphoreCreateInfo { uint32_t sType; const void *pNext; Flags flags; };
// A maxImageCount of 0 means no upper limit, so clamp to it only when it isn't zero. A
// currentExtent of 0xFFFFFFFF in both members means the swapchain decides the size, within the
// minimum and maximum extents.
struct SurfaceCapabilitiesKHR {
    uint32_t minImageCount, maxImageCount; Extent2D currentExtent, minImageExtent, maxImageExtent;
    uint32_t maxImageArrayLayers; Flags supportedTransforms, currentTransform, supportedCompositeAlpha;
    Flags supportedUsageFlags;
};
struct SurfaceFormatKHR { uint32_t format, colorSpace; };
struct SwapchainCreateInfoKHR {
    uint32_t sType; const void *pNext; Flags flags; SurfaceKHR surface; uint32_t minImageCount;
    uint32_t imageFormat, imageColorSpace; Extent2D imageExtent; uint32_t imageArrayLayers; Flags imageUsage;
    uint32_t imageSharingMode, queueFamilyIndexCount; const uint32_t *pQueueFamilyIndices;
    // Passing the old chain lets the driver reuse its resources; it is retired by the call but
    // still has to be destroyed.
    Flags preTransform, compositeAlpha; uint32_t presentMode; Bool32 clipped; SwapchainKHR oldSwapchain;
};
struct PresentInfoKHR {
    uint32_t sType; const void *pNext; uint32_t waitSemaphoreCount; const Semaphore *pWaitSemaphores;
    uint32_t swapchainCount; const SwapchainKHR *pSwapchains; const uint32_t *pImageIndices; Result *pResults;
};
// The attachment's format decides which member is read: float32 for normalised and float formats,
// uint32 for the UINT ones. Writing 1.0f for a UINT format would clear to the float's bit pattern.
union ClearColorValue { float float32[4]; int32_t int32[4]; uint32_t uint32[4]; };
struct ClearDepthStencilValue { float depth; uint32_t stencil; };
union ClearValue { ClearColorValue color; ClearDepthStencilValue depthStencil; };
struct RenderingAttachmentInfo {
    uint32_t sType; const void *pNext; ImageView imageView; uint32_t imageLayout; uint32_t resolveMode;
    ImageView resolveImageView; uint32_t resolveImageLayout; uint32_t loadOp, storeOp; ClearValue clearValue;
};
struct RenderingInfo {
    uint32_t sType; const void *pNext; Flags flags; Rect2D renderArea; uint32_t layerCount, viewMask;
    uint32_t colorAttachmentCount; const RenderingAttachmentInfo *pColorAttachments;
    // Null means no such attachment. With a combined format, depth and stencil are still given
    // separately, both naming the same image view.
    const RenderingAttachmentInfo *pDepthAttachment, *pStencilAttachment;
};

#if defined(_WIN32)
// Matters on 32-bit Windows, where the callee clears the stack and a mismatched convention would
// corrupt it; 64-bit Windows ignores the keyword.
#define MIVO_VKAPI __stdcall
#else
#define MIVO_VKAPI
#endif

using VoidFn = void(MIVO_VKAPI *)();
using GetInstanceProcAddr = VoidFn(MIVO_VKAPI *)(Instance, const char *);

}  // namespace vk
