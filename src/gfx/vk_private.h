// vk_private.h -- the Vulkan back end's record and what its files share: the entry-point table,
// images, buffers, textures, the queued uploads and the helpers of vk_device.cpp.
//
// Invariants: every image lives in the general layout after creation except the depth and
// stencil image (attachment layout); ordering between steps is one full memory barrier. Every
// buffer is host visible, coherent and mapped whole for its life.
#pragma once

#include "gfx/gfx_vk.h"
#include "gfx/gpu_draw.h"
#include "gfx/vk_api.h"

// The entry points: name, return type, parameters. Instance-level first, then device-level.
#define MIVO_VK_INSTANCE_FNS(X)                                                                               \
    X(vkDestroyInstance, void, (vk::Instance, const void *))                                                  \
    X(vkEnumeratePhysicalDevices, vk::Result, (vk::Instance, u32 *, vk::PhysicalDevice *))                    \
    X(vkGetPhysicalDeviceProperties, void, (vk::PhysicalDevice, vk::PhysicalDeviceProperties *))              \
    X(vkGetPhysicalDeviceQueueFamilyProperties, void, (vk::PhysicalDevice, u32 *, vk::QueueFamilyProperties *)) \
    X(vkGetPhysicalDeviceMemoryProperties, void, (vk::PhysicalDevice, vk::PhysicalDeviceMemoryProperties *))  \
    X(vkGetPhysicalDeviceFormatProperties, void, (vk::PhysicalDevice, u32, vk::FormatProperties *))           \
    X(vkGetPhysicalDeviceFeatures2, void, (vk::PhysicalDevice, vk::PhysicalDeviceFeatures2 *))                \
    X(vkCreateDevice, vk::Result, (vk::PhysicalDevice, const vk::DeviceCreateInfo *, const void *, vk::Device *)) \
    X(vkGetDeviceProcAddr, vk::VoidFn, (vk::Device, const char *))                                           \
    X(vkEnumerateDeviceExtensionProperties, vk::Result,                                                       \
      (vk::PhysicalDevice, const char *, u32 *, vk::ExtensionProperties *))

// The window system's instance entry points: present only when the caller asked for a surface.
#define MIVO_VK_SURFACE_FNS(X)                                                                                \
    X(vkDestroySurfaceKHR, void, (vk::Instance, vk::SurfaceKHR, const void *))                               \
    X(vkGetPhysicalDeviceSurfaceSupportKHR, vk::Result, (vk::PhysicalDevice, u32, vk::SurfaceKHR, vk::Bool32 *)) \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR, vk::Result,                                                  \
      (vk::PhysicalDevice, vk::SurfaceKHR, vk::SurfaceCapabilitiesKHR *))                                     \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR, vk::Result,                                                       \
      (vk::PhysicalDevice, vk::SurfaceKHR, u32 *, vk::SurfaceFormatKHR *))                                    \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR, vk::Result, (vk::PhysicalDevice, vk::SurfaceKHR, u32 *, u32 *))

// The swapchain's device entry points: present only on a device made with the swapchain.
#define MIVO_VK_SWAPCHAIN_FNS(X)                                                                              \
    X(vkCreateSwapchainKHR, vk::Result,                                                                       \
      (vk::Device, const vk::SwapchainCreateInfoKHR *, const void *, vk::SwapchainKHR *))                     \
    X(vkDestroySwapchainKHR, void, (vk::Device, vk::SwapchainKHR, const void *))                             \
    X(vkGetSwapchainImagesKHR, vk::Result, (vk::Device, vk::SwapchainKHR, u32 *, vk::Image *))                \
    X(vkAcquireNextImageKHR, vk::Result, (vk::Device, vk::SwapchainKHR, u64, vk::Semaphore, vk::Fence, u32 *)) \
    X(vkQueuePresentKHR, vk::Result, (vk::Queue, const vk::PresentInfoKHR *))

// Drawing into memory of the caller's (a CPU device's window surface): present only on a device
// made with VK_EXT_external_memory_host.
#define MIVO_VK_HOST_FNS(X)                                                                                   \
    X(vkGetMemoryHostPointerPropertiesEXT, vk::Result,                                                        \
      (vk::Device, u32, const void *, vk::MemoryHostPointerPropertiesEXT *))                                  \
    X(vkGetImageSubresourceLayout, void,                                                                      \
      (vk::Device, vk::Image, const vk::ImageSubresource *, vk::SubresourceLayout *))

#define MIVO_VK_DEVICE_FNS(X)                                                                                 \
    X(vkDestroyDevice, void, (vk::Device, const void *))                                                      \
    X(vkGetDeviceQueue, void, (vk::Device, u32, u32, vk::Queue *))                                            \
    X(vkDeviceWaitIdle, vk::Result, (vk::Device))                                                             \
    X(vkQueueSubmit, vk::Result, (vk::Queue, u32, const vk::SubmitInfo *, vk::Fence))                         \
    X(vkCreateCommandPool, vk::Result, (vk::Device, const vk::CommandPoolCreateInfo *, const void *, vk::CommandPool *)) \
    X(vkDestroyCommandPool, void, (vk::Device, vk::CommandPool, const void *))                                \
    X(vkAllocateCommandBuffers, vk::Result, (vk::Device, const vk::CommandBufferAllocateInfo *, vk::CommandBuffer *)) \
    X(vkBeginCommandBuffer, vk::Result, (vk::CommandBuffer, const vk::CommandBufferBeginInfo *))              \
    X(vkEndCommandBuffer, vk::Result, (vk::CommandBuffer))                                                    \
    X(vkResetCommandBuffer, vk::Result, (vk::CommandBuffer, vk::Flags))                                       \
    X(vkCreateFence, vk::Result, (vk::Device, const vk::FenceCreateInfo *, const void *, vk::Fence *))        \
    X(vkDestroyFence, void, (vk::Device, vk::Fence, const void *))                                            \
    X(vkWaitForFences, vk::Result, (vk::Device, u32, const vk::Fence *, vk::Bool32, u64))                     \
    X(vkResetFences, vk::Result, (vk::Device, u32, const vk::Fence *))                                        \
    X(vkCreateBuffer, vk::Result, (vk::Device, const vk::BufferCreateInfo *, const void *, vk::Buffer *))     \
    X(vkDestroyBuffer, void, (vk::Device, vk::Buffer, const void *))                                          \
    X(vkGetBufferMemoryRequirements, void, (vk::Device, vk::Buffer, vk::MemoryRequirements *))                \
    X(vkBindBufferMemory, vk::Result, (vk::Device, vk::Buffer, vk::DeviceMemory, vk::DeviceSize))             \
    X(vkCreateImage, vk::Result, (vk::Device, const vk::ImageCreateInfo *, const void *, vk::Image *))        \
    X(vkDestroyImage, void, (vk::Device, vk::Image, const void *))                                            \
    X(vkGetImageMemoryRequirements, void, (vk::Device, vk::Image, vk::MemoryRequirements *))                  \
    X(vkBindImageMemory, vk::Result, (vk::Device, vk::Image, vk::DeviceMemory, vk::DeviceSize))               \
    X(vkAllocateMemory, vk::Result, (vk::Device, const vk::MemoryAllocateInfo *, const void *, vk::DeviceMemory *)) \
    X(vkFreeMemory, void, (vk::Device, vk::DeviceMemory, const void *))                                       \
    X(vkMapMemory, vk::Result, (vk::Device, vk::DeviceMemory, vk::DeviceSize, vk::DeviceSize, vk::Flags, void **)) \
    X(vkCreateImageView, vk::Result, (vk::Device, const vk::ImageViewCreateInfo *, const void *, vk::ImageView *)) \
    X(vkDestroyImageView, void, (vk::Device, vk::ImageView, const void *))                                    \
    X(vkCreateSampler, vk::Result, (vk::Device, const vk::SamplerCreateInfo *, const void *, vk::Sampler *))  \
    X(vkDestroySampler, void, (vk::Device, vk::Sampler, const void *))                                        \
    X(vkCreateDescriptorSetLayout, vk::Result,                                                                \
      (vk::Device, const vk::DescriptorSetLayoutCreateInfo *, const void *, vk::DescriptorSetLayout *))       \
    X(vkDestroyDescriptorSetLayout, void, (vk::Device, vk::DescriptorSetLayout, const void *))                \
    X(vkCreateDescriptorPool, vk::Result,                                                                     \
      (vk::Device, const vk::DescriptorPoolCreateInfo *, const void *, vk::DescriptorPool *))                 \
    X(vkDestroyDescriptorPool, void, (vk::Device, vk::DescriptorPool, const void *))                          \
    X(vkAllocateDescriptorSets, vk::Result, (vk::Device, const vk::DescriptorSetAllocateInfo *, vk::DescriptorSet *)) \
    X(vkFreeDescriptorSets, vk::Result, (vk::Device, vk::DescriptorPool, u32, const vk::DescriptorSet *))     \
    X(vkUpdateDescriptorSets, void, (vk::Device, u32, const vk::WriteDescriptorSet *, u32, const void *))     \
    X(vkCreatePipelineLayout, vk::Result,                                                                     \
      (vk::Device, const vk::PipelineLayoutCreateInfo *, const void *, vk::PipelineLayout *))                 \
    X(vkDestroyPipelineLayout, void, (vk::Device, vk::PipelineLayout, const void *))                          \
    X(vkCreateShaderModule, vk::Result, (vk::Device, const vk::ShaderModuleCreateInfo *, const void *, vk::ShaderModule *)) \
    X(vkDestroyShaderModule, void, (vk::Device, vk::ShaderModule, const void *))                              \
    X(vkCreateGraphicsPipelines, vk::Result,                                                                  \
      (vk::Device, vk::PipelineCache, u32, const vk::GraphicsPipelineCreateInfo *, const void *, vk::Pipeline *)) \
    X(vkDestroyPipeline, void, (vk::Device, vk::Pipeline, const void *))                                      \
    X(vkCmdPipelineBarrier, void,                                                                             \
      (vk::CommandBuffer, vk::Flags, vk::Flags, vk::Flags, u32, const vk::MemoryBarrier *, u32, const void *, u32, \
       const vk::ImageMemoryBarrier *))                                                                       \
    X(vkCmdCopyBufferToImage, void, (vk::CommandBuffer, vk::Buffer, vk::Image, u32, u32, const vk::BufferImageCopy *)) \
    X(vkCmdCopyImageToBuffer, void, (vk::CommandBuffer, vk::Image, u32, vk::Buffer, u32, const vk::BufferImageCopy *)) \
    X(vkCmdClearColorImage, void,                                                                             \
      (vk::CommandBuffer, vk::Image, u32, const vk::ClearColorValue *, u32, const vk::ImageSubresourceRange *)) \
    X(vkCmdBeginRendering, void, (vk::CommandBuffer, const vk::RenderingInfo *))                              \
    X(vkCmdEndRendering, void, (vk::CommandBuffer))                                                           \
    X(vkCmdBindPipeline, void, (vk::CommandBuffer, u32, vk::Pipeline))                                        \
    X(vkCmdBindDescriptorSets, void,                                                                          \
      (vk::CommandBuffer, u32, vk::PipelineLayout, u32, u32, const vk::DescriptorSet *, u32, const u32 *))     \
    X(vkCmdBindVertexBuffers, void, (vk::CommandBuffer, u32, u32, const vk::Buffer *, const vk::DeviceSize *)) \
    X(vkCmdBindIndexBuffer, void, (vk::CommandBuffer, vk::Buffer, vk::DeviceSize, u32))                       \
    X(vkCmdPushConstants, void, (vk::CommandBuffer, vk::PipelineLayout, vk::Flags, u32, u32, const void *))   \
    X(vkCmdSetViewport, void, (vk::CommandBuffer, u32, u32, const vk::Viewport *))                            \
    X(vkCmdSetScissor, void, (vk::CommandBuffer, u32, u32, const vk::Rect2D *))                               \
    X(vkCmdSetBlendConstants, void, (vk::CommandBuffer, const float *))                                       \
    X(vkCmdSetDepthTestEnable, void, (vk::CommandBuffer, vk::Bool32))                                         \
    X(vkCmdSetDepthWriteEnable, void, (vk::CommandBuffer, vk::Bool32))                                        \
    X(vkCmdSetDepthCompareOp, void, (vk::CommandBuffer, u32))                                                 \
    X(vkCmdSetStencilTestEnable, void, (vk::CommandBuffer, vk::Bool32))                                       \
    X(vkCmdSetStencilOp, void, (vk::CommandBuffer, vk::Flags, u32, u32, u32, u32))                            \
    X(vkCmdSetStencilCompareMask, void, (vk::CommandBuffer, vk::Flags, u32))                                  \
    X(vkCmdSetStencilWriteMask, void, (vk::CommandBuffer, vk::Flags, u32))                                    \
    X(vkCmdSetStencilReference, void, (vk::CommandBuffer, vk::Flags, u32))                                    \
    X(vkCmdDrawIndexed, void, (vk::CommandBuffer, u32, u32, u32, s32, u32))                                  \
    X(vkCmdDraw, void, (vk::CommandBuffer, u32, u32, u32, u32))                                              \
    X(vkCmdBlitImage, void, (vk::CommandBuffer, vk::Image, u32, vk::Image, u32, u32, const vk::ImageBlit *, u32)) \
    X(vkCreateSemaphore, vk::Result, (vk::Device, const vk::SemaphoreCreateInfo *, const void *, vk::Semaphore *)) \
    X(vkDestroySemaphore, void, (vk::Device, vk::Semaphore, const void *))

struct vk_fns {
#define MIVO_VK_FIELD(name, ret, args) ret(MIVO_VKAPI *name) args;
    MIVO_VK_INSTANCE_FNS(MIVO_VK_FIELD)
    MIVO_VK_DEVICE_FNS(MIVO_VK_FIELD)
    MIVO_VK_SURFACE_FNS(MIVO_VK_FIELD)
    MIVO_VK_SWAPCHAIN_FNS(MIVO_VK_FIELD)
    MIVO_VK_HOST_FNS(MIVO_VK_FIELD)
#undef MIVO_VK_FIELD
    // Optional (the import alignment of host memory is asked with it); loaded with the instance.
    void(MIVO_VKAPI *vkGetPhysicalDeviceProperties2)(vk::PhysicalDevice, vk::PhysicalDeviceProperties2 *);
};

struct vk_image {
    vk::Image image;
    vk::DeviceMemory mem;
    vk::ImageView view;
    int w, h;
    u32 format;
    bool lazy;
    u64 bytes;
};

struct vk_buffer {
    vk::Buffer buf;
    vk::DeviceMemory mem;
    void *map;
    u64 size;
};

struct vk_tex {
    mivo_gpu_tex at;
    vk_image index, pal, direct;
    vk::DescriptorSet set;  // null while the texture sits in the atlas
};

struct vk_upload {
    vk::Image image;
    vk::BufferImageCopy copy;
};

// The push block every program reads (72 bytes).
struct vk_push {
    f32 size[2];
    s32 dither;
    s32 pass;
    f32 fx_time;
    f32 fx_p[8];
    s32 turns;
    f32 src_size[2];
    s32 ordered;
    s32 quarter;
};
static_assert(sizeof(vk_push) == 72, "the push block is read by the programs");

// Pipeline kinds: the seven blend indices (4: opaque, every texel kept), then the one-pass kinds
// of textured semi-transparent drawing, whose opaque texels replace and whose semi-transparent
// texels blend by the program's alpha (additive, quarter, average).
enum { VK_PIPE_SOLID = 4, VK_BLENDS = 7, VK_PIPE_ONE_ADD = 7, VK_PIPE_ONE_QUARTER = 8, VK_PIPE_ONE_AVG = 9, VK_PIPES = 10 };

enum { VK_SWAP_MAX = 8, VK_SUB_QUEUE = 4 };

// A painter's frame on a CPU device is submitted in parts of about VK_PART_DRAWS draws (at most
// VK_PARTS parts before the last): the driver bins and rasterises one part while this thread
// records the next, where one submission would leave its threads idle until the whole frame is
// recorded, and the driver's smaller scenes take less fresh memory. Parts of 80 to 120 draws
// measured alike on Mesa's CPU device; 240 was slower.
enum { VK_PARTS = 12, VK_PART_DRAWS = 120 };

// One queue submission (and, for a present job, the presentation after it).
struct vk_job {
    vk::CommandBuffer cmd;
    vk::Fence fence;          // signalled when the commands are done
    vk::Semaphore wait;       // waited for at all command stages, or 0
    vk::Semaphore signal;     // signalled, or 0
    vk::SwapchainKHR swapchain;  // non-null for a present job
    u32 image;
};

// A group of a painter's frame's batches that draw with one state, and the cells of a 16 x 16
// grid over the frame that their polygons may touch (bit y * 16 + x).
struct vk_group {
    u32 tex;
    int blend, mode, src;
    u64 cells[4];
    u32 head, tail;  // its first and last batch (linked through vk_regroup::next)
};

// The regrouped frame's scratch, kept from frame to frame (vk_frame.cpp).
struct vk_regroup {
    u32 *idx;
    mivo_gpu_batch *batches;
    u32 *next;
    vk_group *groups;
    u32 idx_cap, batch_cap, next_cap, group_cap;
};

struct vk_ring;  // the submission thread and its queue of jobs (vk_present.cpp)
struct vk_warm;  // the mesh pipelines' warm-up thread (vk_frame.cpp)

enum {
    VK_MESH_BLOCK = 16128,   // the nodes' and the lights' uniform blocks
    VK_MESH_MESHES = 1536,   // the meshes' block: 1024 bytes of integers, 512 of floats
    VK_MESH_REC = 128,       // one face record
};

// What each of the two frame slots owns. The current slot's fields live in mivo_vk under the same
// names; the other slot waits in `other` until the slots are switched.
struct vk_slot {
    vk::CommandBuffer cmd, pcmd;
    vk::CommandBuffer part[VK_PARTS];  // a frame's earlier parts (submitted before cmd)
    vk::Fence fence, pfence;
    vk::Semaphore acquired;
    bool in_flight, present_used;
    vk_buffer vbuf, ibuf, stage, lvbuf, libuf;
    vk_buffer obuf, mubo[3];  // mesh order values; the nodes', lights' and meshes' blocks
    vk::DescriptorSet mesh_set;
    u32 seq, pseq;
};

struct mivo_vk {
    mivo_backend be;  // the handle the rest of the program holds (vk_backend.cpp)
    vk_fns f;
    mivo_vk_getproc getproc;
    vk::Instance inst;
    vk::PhysicalDevice phys;
    vk::Device dev;
    vk::Queue queue;
    u32 qfam;
    vk::PhysicalDeviceMemoryProperties memprops;
    char name[300];
    u32 driver_version;
    bool cpu_device;  // the device is a CPU implementation (VK_PHYSICAL_DEVICE_TYPE_CPU)
    bool cpu_picture; // an unturned picture is presented with the picture program, not a blit

    vk::CommandPool pool;
    vk::CommandBuffer cmd, ucmd;
    vk::CommandBuffer part[VK_PARTS];  // this slot's frame parts before cmd
    u32 parts;                         // parts of the frame being recorded submitted so far
    u32 part_draws;                    // draws per part (0: a frame is one submission)
    bool regroup;                      // painter's batches regrouped (MIVO_VK_REGROUP=0: not)
    vk_regroup rg;
    vk::Fence fence, ufence;
    bool in_flight;
    bool lost;       // the device was lost or a submission refused: nothing more is submitted
    bool fake_loss;  // the next fence wait answers VK_ERROR_DEVICE_LOST (a test's hook)
    u32 fence_skip;  // frame waits left that block at once, without polling first

    u32 depth_format;
    // The colour pair: the target's colour and the copy of the last frame (-16) exchange their
    // images every frame that samples the copy, each image with its set, so that no set a frame
    // in flight reads is ever freed or rewritten; both sets go only with their images.
    vk_image color, depth, frame;
    vk::DescriptorSet color_set, frame_set;

    mivo_gpu gpu;
    bool ps1_colour, no_dither, soft;

    vk::Sampler sampler;
    vk::DescriptorSetLayout set_layout;
    vk::DescriptorPool dpool;
    vk::PipelineLayout layout;
    vk::ShaderModule vs, fs;
    vk::Pipeline pipes[2][2][VK_PIPES];
    vk::Pipeline fxpipes[2][2][VK_PIPES];  // with the scene effect's shade stage
    vk::Pipeline spipes[2][VK_PIPES];      // screen pipelines: into an image of spipes_format, no depth
    u32 spipes_format, draw_format;  // the screen pipelines' format, the one presentation draws into
    bool layers_filled;              // lvbuf and libuf hold this presentation's layers
    int draw_turns;     // quarter turns of the polygons drawn (layers at presentation)
    f32 draw_nudge[2];  // added to their clip position (times w)
    // The fraction of a pixel a turned layer is moved by, so that its edges cover the pixels
    // they cover upright (the rasteriser's tie rule is not turned with the picture): one step of
    // the device's sub-pixel grid.
    f32 subpixel;

    // Shader effects (vk_effect.cpp): the stages' modules and parameters.
    vk::ShaderModule fx_shade_fs, fx_post_fs, fx_screen_fs;
    f32 fx_param[8], sfx_param[8], fx_time;
    int fx_params, sfx_params;

    u32 stat_draws, stat_vertices;

    vk_image atlas_index, atlas_pal, dummy_u8, dummy_rgba;
    vk::DescriptorSet atlas_set;
    int image_max;
    vk_buffer vbuf, ibuf, rbuf, stage;
    vk_buffer lvbuf, libuf;  // the flat and screen layers' vertices and indices at presentation
    u64 stage_used;
    bool stage_busy;  // the stage was recorded into the frame in flight
    vk_upload *ups;
    u32 up_count, up_cap;
    bool flat_done;  // the ended frame's flat layer is in the target
    // A flat layer to bake into the target when the next frame ends, before the picture is
    // exchanged with the frame copy: its stream, its units' size and the box it is drawn in.
    mivo_gpu_stream bake_st;
    int bake_w, bake_h, bake_box[4];
    bool bake_pending;

    // Presentation (vk_present.cpp).
    bool has_swapchain_ext;
    u64 host_align;  // a CPU device's alignment of imported host memory; 0 when it imports none
    vk::SurfaceKHR surface;
    vk::SwapchainKHR swapchain;
    u32 swap_format;
    vk::Image swap_images[VK_SWAP_MAX];
    vk::ImageView swap_views[VK_SWAP_MAX];
    u32 swap_count;
    int swap_w, swap_h, swap_iw, swap_ih;
    bool swap_vsync, swap_logged;
    int turns, logged_mode;
    vk::Semaphore acquired, rendered[VK_SWAP_MAX];
    vk::CommandBuffer pcmd;
    vk::Fence pfence;
    bool present_used;  // pcmd was submitted and pfence will signal
    vk::ShaderModule pvs, pfs, fxvs;
    vk::Pipeline post_pipe, screen_pipe;  // the effects' cover pipelines, made at presentation
    u32 fxp_format;                       // the colour format they were made for
    vk_image out, upright;                // the composed picture (screen effect), the unturned one
    vk_image read_img;                    // the picture presented into memory, kept for the next one
    vk_buffer read_buf;                   // its copy in host memory
    vk::DescriptorSet out_set, upright_set;
    vk::Pipeline picture_pipe[2];  // the picture program: nearest texel, weighted four
    u32 picture_format;
    vk_ring *ring;
    u32 seq, pseq;  // ring numbers of the last frame job and the last present job
    bool late;

    vk_slot other;   // the slot not being recorded
    bool slot_used;  // the current slot submitted something since it became current
    bool one_frame;  // MIVO_VK_FRAMES=1: every end waits for both slots

    // GPU meshes (vk_frame.cpp): the mesh program, its set layout (set 1), the face records both
    // slots read, this slot's order values, blocks and set, the pipelines, and what the renderer
    // handed for the next end (records: a pointer and the range that changed; the four blocks).
    bool mesh_ok;
    u32 ubo_range;  // the device's largest uniform block
    vk::ShaderModule mesh_vs;
    vk::DescriptorSetLayout mesh_set_layout;
    vk_buffer mbuf;
    vk_buffer obuf, mubo[3];
    vk::DescriptorSet mesh_set;
    vk::Pipeline mpipes[2][2][VK_PIPES], mfxpipes[2][2][VK_PIPES];
    const s32 *mesh_v;
    u32 mesh_first, mesh_count, mesh_total;
    const void *mesh_block[4];
    vk_warm *warm;
};

// The record behind a table entry's `self` (gfx_vk.h's functions that take one).
inline mivo_vk *vk_of(void *self) { return static_cast<mivo_vk *>(self); }
inline const mivo_vk *vk_of(const void *self) { return static_cast<const mivo_vk *>(self); }

// ---- vk_device.cpp ---------------------------------------------------------------------------

// Whether r is a success; VK_ERROR_DEVICE_LOST marks the back end lost (vk_lose).
bool vk_ok(mivo_vk *v, vk::Result r, const char *what);
// Marks the back end lost, logged once at error level with what was being done, and waits the
// device idle (the ring drained first), so that nothing submitted still uses what is freed later.
void vk_lose(mivo_vk *v, vk::Result r, const char *what);
// Waits for a fence without a time limit (one warning past MIVO_VK_SLOW_NS); any answer but
// success marks the back end lost.
bool vk_wait(mivo_vk *v, vk::Fence f, const char *what);
bool vk_image_make(mivo_vk *v, vk_image *im, u32 format, int w, int h, vk::Flags usage, vk::Flags aspect);
void vk_image_free(mivo_vk *v, vk_image *im);
// Whether `bytes` of the caller's memory at `pixels` can be imported at all: the device imports
// host memory, and the address and the size are on its alignment.
bool vk_host_fits(const mivo_vk *v, const void *pixels, u64 bytes);
// A B8G8R8A8 colour image in the caller's memory `pixels` (h rows `pitch` bytes apart), which the
// device draws into directly: only where it imports host memory, the address and size are on its
// alignment and its linear rows are the memory's. Its layout is undefined until first drawn; it
// is freed by vk_image_free before the memory goes.
bool vk_image_host(mivo_vk *v, vk_image *im, void *pixels, int w, int h, size_t pitch);
// A buffer of `bytes` in the caller's memory `pixels` that the device copies into: only where it
// imports host memory and the address and size are on its alignment. Not mapped (the memory is
// the caller's); freed by vk_buffer_free before the memory goes.
bool vk_buffer_host(mivo_vk *v, vk_buffer *b, void *pixels, u64 bytes);
bool vk_buffer_make(mivo_vk *v, vk_buffer *b, u64 size, vk::Flags usage, bool read);
void vk_buffer_free(mivo_vk *v, vk_buffer *b);
// Grows b to twice `need` bytes when smaller; false when it cannot.
bool vk_buffer_fit(mivo_vk *v, vk_buffer *b, u64 need, vk::Flags usage);
void vk_barrier(mivo_vk *v, vk::CommandBuffer c);
bool vk_one_begin(mivo_vk *v);
bool vk_one_end(mivo_vk *v);
// Queues pixels (bpp bytes each, `row` pixels a source row) for the image's rectangle.
void vk_image_upload(mivo_vk *v, const vk_image *im, int x, int y, int w, int h, const void *data, int bpp, int row);
void vk_record_uploads(mivo_vk *v, vk::CommandBuffer c);
void vk_flush_uploads(mivo_vk *v);
enum {
    VK_FENCE_POLLS = 256,  // zero-time-out polls of a frame's fence before a wait blocks
    VK_FENCE_RETRY = 64,   // waits that then block at once (this one included)
};

// The polling half of a frame's wait: unless *skip is non-zero, `poll` is asked up to
// VK_FENCE_POLLS times (1: signalled, 0: not yet, -1: no answer to trust) and true comes back
// at the first 1. When every poll said "not yet", *skip becomes VK_FENCE_RETRY. A non-zero *skip
// is then lowered by one. False: the caller blocks on the fence.
template <class Poll> bool vk_fence_polled(u32 *skip, Poll poll) {
    if (*skip == 0) {
        for (int i = 0; i < VK_FENCE_POLLS; i++) {
            const int r = poll();
            if (r > 0) return true;
            if (r < 0) return false;
        }
        *skip = VK_FENCE_RETRY;
    }
    --*skip;
    return false;
}

// Waits for the current slot's frame in flight (when one is): its fence polled first, then
// waited for (vk_fence_polled).
void vk_wait_frame(mivo_vk *v);
// Waits for both slots' frames.
void vk_wait_frames(mivo_vk *v);
// Waits for both slots' frames and presentations and an empty ring: nothing submitted still
// reads any image or buffer.
void vk_wait_all(mivo_vk *v);
// Switches to the other slot and makes it free (its frame and presentation waited for).
void vk_frame_next(mivo_vk *v);
vk::DescriptorSet vk_set_make(mivo_vk *v, const vk_image *index, const vk_image *pal, const vk_image *direct);
void vk_set_free(mivo_vk *v, vk::DescriptorSet *s);
// One step of a sub-pixel grid of `bits` bits, at most 12: 1 / 2^min(bits, 12) of a pixel.
f32 vk_subpixel(u32 bits);
bool vk_make_target(mivo_vk *v, int w, int h);
// A graphics pipeline over the back end's layout drawing triangle lists with one dynamic
// viewport and scissor, no culling and one sample: the given stages (vertex, fragment), vertex
// input, depth-stencil state, one colour attachment's blend, dynamic states and rendering
// formats. 0 when the device refuses it.
vk::Pipeline vk_pipeline_create(mivo_vk *v, const vk::PipelineShaderStageCreateInfo *stages,
                                const vk::PipelineVertexInputStateCreateInfo &vi,
                                const vk::PipelineDepthStencilStateCreateInfo &ds,
                                const vk::PipelineColorBlendAttachmentState &ba, const u32 *dyn, u32 n_dyn,
                                const vk::PipelineRenderingCreateInfo &ri);

// ---- vk_frame.cpp ----------------------------------------------------------------------------

void vk_pipes_free(mivo_vk *v, vk::Pipeline *p, size_t n);
void vk_pipelines_free(mivo_vk *v);
// The mesh path (when the device's uniform blocks hold the nodes): the program, a set and three
// uniform blocks per slot; false leaves the back end without GPU meshes.
bool vk_mesh_make(mivo_vk *v);
void vk_mesh_free(mivo_vk *v);
// Stops a running warm-up after the pipeline being made, and waits for it.
void vk_warm_stop(mivo_vk *v);
// Whether a warm-up was started and not yet joined.
bool vk_warm_running(const mivo_vk *v);
// Copies stream a, then b after it (indices unchanged), into the vertex and index buffers.
bool vk_streams_fill(mivo_vk *v, vk_buffer *vbuf, vk_buffer *ibuf, const mivo_gpu_stream &a,
                     const mivo_gpu_stream *b, const mivo_gpu_list *mid0 = nullptr, const mivo_gpu_list *mid1 = nullptr);
// Draws a layer's stream (base, vbase: where it starts in lvbuf and libuf), sw x sh units over
// viewport vp, with the screen pipelines, turned by draw_turns and moved by draw_nudge.
void vk_layer_draw(mivo_vk *v, vk::CommandBuffer cb, const mivo_gpu_stream &s, u32 base, s32 vbase, int sw, int sh,
                   vk::Viewport vp);
// The scene effect's pipelines (shade stage); the next draws make them again from its module.
void vk_fx_pipelines_free(mivo_vk *v);
// Draws stream st (w x h units) over the target as a frame submission of its own.
// Stream st (w x h units) drawn over the target in a submission of its own; with a box
// {x, y, w, h} only inside it.
void vk_overlay(mivo_vk *v, const mivo_gpu_stream &st, int w, int h, const int *box = nullptr);
// A flat layer kept by mivo_vk_flat_bake_later drawn now (before a read-back or a frame's end).
void vk_bake_pending(mivo_vk *v);
// The flat layer kept for the next frame's end forgotten: the target it was drawn for is replaced.
void vk_bake_drop(mivo_vk *v);
// The rectangles queued after the frame ended, drawn in a command buffer of the caller's instead
// of a submission of their own (mivo_vk_finish's): vk_posts_fill waits for the frame, sends what
// was uploaded since, and puts them into the frame's vertex buffers (false when there are none
// or they cannot be placed); vk_posts_record then records them into cb, to be submitted before
// anything else uses those buffers.
bool vk_posts_fill(mivo_vk *v);
void vk_posts_record(mivo_vk *v, vk::CommandBuffer cb);
void vk_regroup_free(mivo_vk *v);

// ---- vk_present.cpp --------------------------------------------------------------------------

// Starts the submission thread (unless MIVO_VK_THREAD begins with '0'); false when it cannot.
bool vk_ring_start(mivo_vk *v);
// Runs what is queued, then ends the thread.
void vk_ring_stop(mivo_vk *v);
// Posts a job: run inline or queued as the pacing rule says; returns its ring number (0 inline).
u32 vk_sub_post(mivo_vk *v, const vk_job &job, bool present);
// Posts a frame's earlier part behind what is queued, outside the pacing rule (which times whole
// frames); returns its ring number (0 inline).
u32 vk_sub_part(mivo_vk *v, const vk_job &job);
// Waits until job n ran (0: nothing to wait for), then reports a failed queued submission.
void vk_sub_wait(mivo_vk *v, u32 n);
// Waits until no job is queued or running (before the main thread uses the queue itself).
void vk_sub_drain(mivo_vk *v);
void vk_present_free(mivo_vk *v);
// Drops the effects' post and screen pipelines (made again at the next presentation).
void vk_present_fx_free(mivo_vk *v);
// A fragment module from SPIR-V words (0 when the device refuses it).
vk::ShaderModule vk_module(mivo_vk *v, const u32 *words, size_t bytes);

// ---- vk_effect.cpp ---------------------------------------------------------------------------

void vk_effects_free(mivo_vk *v);

// ---- vk_texture.cpp --------------------------------------------------------------------------

// The device side of the shared texture table.
extern const mivo_gpu_tex_ops vk_tex_ops;
void vk_flat_texel(mivo_vk *v);
void vk_textures_free(mivo_vk *v);
