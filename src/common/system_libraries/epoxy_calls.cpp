// Written by scripts/system_library_calls.py from the installed headers: each function
// looks its real one up in the library on its first call (system_library.h).

#include "common/system_libraries/system_library.h"

#include <epoxy/gl.h>
#include <epoxy/egl.h>

extern "C" {

int epoxy_gl_version() {
  static const auto real = reinterpret_cast<decltype(&epoxy_gl_version)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Epoxy, "epoxy_gl_version"));
  return real();
}

bool epoxy_has_egl_extension(EGLDisplay a0, const char * a1) {
  static const auto real = reinterpret_cast<decltype(&epoxy_has_egl_extension)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Epoxy, "epoxy_has_egl_extension"));
  return real(a0, a1);
}

bool epoxy_has_gl_extension(const char * a0) {
  static const auto real = reinterpret_cast<decltype(&epoxy_has_gl_extension)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Epoxy, "epoxy_has_gl_extension"));
  return real(a0);
}

bool epoxy_is_desktop_gl() {
  static const auto real = reinterpret_cast<decltype(&epoxy_is_desktop_gl)>(
      quoril::system_library_symbol(quoril::SystemLibrary::Epoxy, "epoxy_is_desktop_gl"));
  return real();
}

}  // extern "C"

namespace {

// A stand-in for one of the library's function pointers: it calls through the library's
// own pointer of that name, which the library may have rewritten since.
template <typename Pointer>
struct CallThrough;
template <typename Result, typename... Arguments>
struct CallThrough<Result (*)(Arguments...)> {
  template <quoril::SystemLibrary library, const char* name>
  static Result call(Arguments... arguments) {
    static Result (**const real)(Arguments...) =
        reinterpret_cast<Result (**)(Arguments...)>(quoril::system_library_symbol(library, name));
    return (*real)(arguments...);
  }
};

constexpr char k_epoxy_glActiveTexture[] = "epoxy_glActiveTexture";
constexpr char k_epoxy_glAttachShader[] = "epoxy_glAttachShader";
constexpr char k_epoxy_glBindBuffer[] = "epoxy_glBindBuffer";
constexpr char k_epoxy_glBindBufferRange[] = "epoxy_glBindBufferRange";
constexpr char k_epoxy_glBindFramebuffer[] = "epoxy_glBindFramebuffer";
constexpr char k_epoxy_glBindSampler[] = "epoxy_glBindSampler";
constexpr char k_epoxy_glBindTexture[] = "epoxy_glBindTexture";
constexpr char k_epoxy_glBindTextureUnit[] = "epoxy_glBindTextureUnit";
constexpr char k_epoxy_glBindVertexArray[] = "epoxy_glBindVertexArray";
constexpr char k_epoxy_glBlendEquation[] = "epoxy_glBlendEquation";
constexpr char k_epoxy_glBlendEquationSeparatei[] = "epoxy_glBlendEquationSeparatei";
constexpr char k_epoxy_glBlendFuncSeparate[] = "epoxy_glBlendFuncSeparate";
constexpr char k_epoxy_glBlendFuncSeparatei[] = "epoxy_glBlendFuncSeparatei";
constexpr char k_epoxy_glBlitNamedFramebuffer[] = "epoxy_glBlitNamedFramebuffer";
constexpr char k_epoxy_glBufferData[] = "epoxy_glBufferData";
constexpr char k_epoxy_glClearNamedFramebufferfv[] = "epoxy_glClearNamedFramebufferfv";
constexpr char k_epoxy_glClearTexImage[] = "epoxy_glClearTexImage";
constexpr char k_epoxy_glClearTexSubImage[] = "epoxy_glClearTexSubImage";
constexpr char k_epoxy_glClientWaitSync[] = "epoxy_glClientWaitSync";
constexpr char k_epoxy_glClipControl[] = "epoxy_glClipControl";
constexpr char k_epoxy_glColorMaski[] = "epoxy_glColorMaski";
constexpr char k_epoxy_glCompileShader[] = "epoxy_glCompileShader";
constexpr char k_epoxy_glCopyImageSubData[] = "epoxy_glCopyImageSubData";
constexpr char k_epoxy_glCreateBuffers[] = "epoxy_glCreateBuffers";
constexpr char k_epoxy_glCreateFramebuffers[] = "epoxy_glCreateFramebuffers";
constexpr char k_epoxy_glCreateProgram[] = "epoxy_glCreateProgram";
constexpr char k_epoxy_glCreateSamplers[] = "epoxy_glCreateSamplers";
constexpr char k_epoxy_glCreateShader[] = "epoxy_glCreateShader";
constexpr char k_epoxy_glCreateTextures[] = "epoxy_glCreateTextures";
constexpr char k_epoxy_glCreateVertexArrays[] = "epoxy_glCreateVertexArrays";
constexpr char k_epoxy_glDebugMessageCallback[] = "epoxy_glDebugMessageCallback";
constexpr char k_epoxy_glDeleteBuffers[] = "epoxy_glDeleteBuffers";
constexpr char k_epoxy_glDeleteFramebuffers[] = "epoxy_glDeleteFramebuffers";
constexpr char k_epoxy_glDeleteProgram[] = "epoxy_glDeleteProgram";
constexpr char k_epoxy_glDeleteSamplers[] = "epoxy_glDeleteSamplers";
constexpr char k_epoxy_glDeleteShader[] = "epoxy_glDeleteShader";
constexpr char k_epoxy_glDeleteSync[] = "epoxy_glDeleteSync";
constexpr char k_epoxy_glDeleteTextures[] = "epoxy_glDeleteTextures";
constexpr char k_epoxy_glDeleteVertexArrays[] = "epoxy_glDeleteVertexArrays";
constexpr char k_epoxy_glDepthRangeIndexed[] = "epoxy_glDepthRangeIndexed";
constexpr char k_epoxy_glDetachShader[] = "epoxy_glDetachShader";
constexpr char k_epoxy_glDisable[] = "epoxy_glDisable";
constexpr char k_epoxy_glDisablei[] = "epoxy_glDisablei";
constexpr char k_epoxy_glDrawArraysInstancedBaseInstance[] = "epoxy_glDrawArraysInstancedBaseInstance";
constexpr char k_epoxy_glDrawElementsBaseVertex[] = "epoxy_glDrawElementsBaseVertex";
constexpr char k_epoxy_glDrawElementsInstancedBaseVertexBaseInstance[] = "epoxy_glDrawElementsInstancedBaseVertexBaseInstance";
constexpr char k_epoxy_glEnable[] = "epoxy_glEnable";
constexpr char k_epoxy_glEnableVertexArrayAttrib[] = "epoxy_glEnableVertexArrayAttrib";
constexpr char k_epoxy_glEnableVertexAttribArray[] = "epoxy_glEnableVertexAttribArray";
constexpr char k_epoxy_glEnablei[] = "epoxy_glEnablei";
constexpr char k_epoxy_glFenceSync[] = "epoxy_glFenceSync";
constexpr char k_epoxy_glFinish[] = "epoxy_glFinish";
constexpr char k_epoxy_glFlush[] = "epoxy_glFlush";
constexpr char k_epoxy_glGenBuffers[] = "epoxy_glGenBuffers";
constexpr char k_epoxy_glGenTextures[] = "epoxy_glGenTextures";
constexpr char k_epoxy_glGenVertexArrays[] = "epoxy_glGenVertexArrays";
constexpr char k_epoxy_glGetError[] = "epoxy_glGetError";
constexpr char k_epoxy_glGetGraphicsResetStatus[] = "epoxy_glGetGraphicsResetStatus";
constexpr char k_epoxy_glGetIntegerv[] = "epoxy_glGetIntegerv";
constexpr char k_epoxy_glGetString[] = "epoxy_glGetString";
constexpr char k_epoxy_glGetNamedFramebufferAttachmentParameteriv[] = "epoxy_glGetNamedFramebufferAttachmentParameteriv";
constexpr char k_epoxy_glGetProgramInfoLog[] = "epoxy_glGetProgramInfoLog";
constexpr char k_epoxy_glGetProgramiv[] = "epoxy_glGetProgramiv";
constexpr char k_epoxy_glGetShaderInfoLog[] = "epoxy_glGetShaderInfoLog";
constexpr char k_epoxy_glGetShaderiv[] = "epoxy_glGetShaderiv";
constexpr char k_epoxy_glGetTextureParameteriv[] = "epoxy_glGetTextureParameteriv";
constexpr char k_epoxy_glGetTextureSubImage[] = "epoxy_glGetTextureSubImage";
constexpr char k_epoxy_glGetUniformLocation[] = "epoxy_glGetUniformLocation";
constexpr char k_epoxy_glIsBuffer[] = "epoxy_glIsBuffer";
constexpr char k_epoxy_glIsEnabled[] = "epoxy_glIsEnabled";
constexpr char k_epoxy_glIsTexture[] = "epoxy_glIsTexture";
constexpr char k_epoxy_glLinkProgram[] = "epoxy_glLinkProgram";
constexpr char k_epoxy_glMapNamedBufferRange[] = "epoxy_glMapNamedBufferRange";
constexpr char k_epoxy_glNamedBufferStorage[] = "epoxy_glNamedBufferStorage";
constexpr char k_epoxy_glNamedBufferSubData[] = "epoxy_glNamedBufferSubData";
constexpr char k_epoxy_glNamedFramebufferTexture[] = "epoxy_glNamedFramebufferTexture";
constexpr char k_epoxy_glObjectLabel[] = "epoxy_glObjectLabel";
constexpr char k_epoxy_glPixelStorei[] = "epoxy_glPixelStorei";
constexpr char k_epoxy_glProgramUniform4fv[] = "epoxy_glProgramUniform4fv";
constexpr char k_epoxy_glSamplerParameterf[] = "epoxy_glSamplerParameterf";
constexpr char k_epoxy_glSamplerParameteri[] = "epoxy_glSamplerParameteri";
constexpr char k_epoxy_glScissor[] = "epoxy_glScissor";
constexpr char k_epoxy_glShaderSource[] = "epoxy_glShaderSource";
constexpr char k_epoxy_glTexImage2D[] = "epoxy_glTexImage2D";
constexpr char k_epoxy_glTexParameteri[] = "epoxy_glTexParameteri";
constexpr char k_epoxy_glTexParameteriv[] = "epoxy_glTexParameteriv";
constexpr char k_epoxy_glTexSubImage2D[] = "epoxy_glTexSubImage2D";
constexpr char k_epoxy_glTextureBuffer[] = "epoxy_glTextureBuffer";
constexpr char k_epoxy_glTextureParameteri[] = "epoxy_glTextureParameteri";
constexpr char k_epoxy_glTextureStorage2D[] = "epoxy_glTextureStorage2D";
constexpr char k_epoxy_glTextureStorage3D[] = "epoxy_glTextureStorage3D";
constexpr char k_epoxy_glTextureSubImage2D[] = "epoxy_glTextureSubImage2D";
constexpr char k_epoxy_glTextureSubImage3D[] = "epoxy_glTextureSubImage3D";
constexpr char k_epoxy_glTextureView[] = "epoxy_glTextureView";
constexpr char k_epoxy_glUniform1i[] = "epoxy_glUniform1i";
constexpr char k_epoxy_glUniformMatrix4fv[] = "epoxy_glUniformMatrix4fv";
constexpr char k_epoxy_glUnmapNamedBuffer[] = "epoxy_glUnmapNamedBuffer";
constexpr char k_epoxy_glUseProgram[] = "epoxy_glUseProgram";
constexpr char k_epoxy_glVertexArrayAttribBinding[] = "epoxy_glVertexArrayAttribBinding";
constexpr char k_epoxy_glVertexArrayAttribFormat[] = "epoxy_glVertexArrayAttribFormat";
constexpr char k_epoxy_glVertexArrayElementBuffer[] = "epoxy_glVertexArrayElementBuffer";
constexpr char k_epoxy_glVertexArrayVertexBuffer[] = "epoxy_glVertexArrayVertexBuffer";
constexpr char k_epoxy_glVertexAttribPointer[] = "epoxy_glVertexAttribPointer";
constexpr char k_epoxy_glViewport[] = "epoxy_glViewport";
constexpr char k_epoxy_glViewportIndexedf[] = "epoxy_glViewportIndexedf";
constexpr char k_epoxy_eglBindAPI[] = "epoxy_eglBindAPI";
constexpr char k_epoxy_eglChooseConfig[] = "epoxy_eglChooseConfig";
constexpr char k_epoxy_eglCreateContext[] = "epoxy_eglCreateContext";
constexpr char k_epoxy_eglDestroyContext[] = "epoxy_eglDestroyContext";
constexpr char k_epoxy_eglGetCurrentContext[] = "epoxy_eglGetCurrentContext";
constexpr char k_epoxy_eglGetError[] = "epoxy_eglGetError";
constexpr char k_epoxy_eglGetPlatformDisplayEXT[] = "epoxy_eglGetPlatformDisplayEXT";
constexpr char k_epoxy_eglInitialize[] = "epoxy_eglInitialize";
constexpr char k_epoxy_eglMakeCurrent[] = "epoxy_eglMakeCurrent";
constexpr char k_epoxy_eglReleaseThread[] = "epoxy_eglReleaseThread";

}  // namespace

decltype(epoxy_glActiveTexture) epoxy_glActiveTexture =
    &CallThrough<decltype(epoxy_glActiveTexture)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glActiveTexture>;
decltype(epoxy_glAttachShader) epoxy_glAttachShader =
    &CallThrough<decltype(epoxy_glAttachShader)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glAttachShader>;
decltype(epoxy_glBindBuffer) epoxy_glBindBuffer =
    &CallThrough<decltype(epoxy_glBindBuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindBuffer>;
decltype(epoxy_glBindBufferRange) epoxy_glBindBufferRange =
    &CallThrough<decltype(epoxy_glBindBufferRange)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindBufferRange>;
decltype(epoxy_glBindFramebuffer) epoxy_glBindFramebuffer =
    &CallThrough<decltype(epoxy_glBindFramebuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindFramebuffer>;
decltype(epoxy_glBindSampler) epoxy_glBindSampler =
    &CallThrough<decltype(epoxy_glBindSampler)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindSampler>;
decltype(epoxy_glBindTexture) epoxy_glBindTexture =
    &CallThrough<decltype(epoxy_glBindTexture)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindTexture>;
decltype(epoxy_glBindTextureUnit) epoxy_glBindTextureUnit =
    &CallThrough<decltype(epoxy_glBindTextureUnit)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindTextureUnit>;
decltype(epoxy_glBindVertexArray) epoxy_glBindVertexArray =
    &CallThrough<decltype(epoxy_glBindVertexArray)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBindVertexArray>;
decltype(epoxy_glBlendEquation) epoxy_glBlendEquation =
    &CallThrough<decltype(epoxy_glBlendEquation)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBlendEquation>;
decltype(epoxy_glBlendEquationSeparatei) epoxy_glBlendEquationSeparatei =
    &CallThrough<decltype(epoxy_glBlendEquationSeparatei)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBlendEquationSeparatei>;
decltype(epoxy_glBlendFuncSeparate) epoxy_glBlendFuncSeparate =
    &CallThrough<decltype(epoxy_glBlendFuncSeparate)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBlendFuncSeparate>;
decltype(epoxy_glBlendFuncSeparatei) epoxy_glBlendFuncSeparatei =
    &CallThrough<decltype(epoxy_glBlendFuncSeparatei)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBlendFuncSeparatei>;
decltype(epoxy_glBlitNamedFramebuffer) epoxy_glBlitNamedFramebuffer =
    &CallThrough<decltype(epoxy_glBlitNamedFramebuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBlitNamedFramebuffer>;
decltype(epoxy_glBufferData) epoxy_glBufferData =
    &CallThrough<decltype(epoxy_glBufferData)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glBufferData>;
decltype(epoxy_glClearNamedFramebufferfv) epoxy_glClearNamedFramebufferfv =
    &CallThrough<decltype(epoxy_glClearNamedFramebufferfv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glClearNamedFramebufferfv>;
decltype(epoxy_glClearTexImage) epoxy_glClearTexImage =
    &CallThrough<decltype(epoxy_glClearTexImage)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glClearTexImage>;
decltype(epoxy_glClearTexSubImage) epoxy_glClearTexSubImage =
    &CallThrough<decltype(epoxy_glClearTexSubImage)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glClearTexSubImage>;
decltype(epoxy_glClientWaitSync) epoxy_glClientWaitSync =
    &CallThrough<decltype(epoxy_glClientWaitSync)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glClientWaitSync>;
decltype(epoxy_glClipControl) epoxy_glClipControl =
    &CallThrough<decltype(epoxy_glClipControl)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glClipControl>;
decltype(epoxy_glColorMaski) epoxy_glColorMaski =
    &CallThrough<decltype(epoxy_glColorMaski)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glColorMaski>;
decltype(epoxy_glCompileShader) epoxy_glCompileShader =
    &CallThrough<decltype(epoxy_glCompileShader)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCompileShader>;
decltype(epoxy_glCopyImageSubData) epoxy_glCopyImageSubData =
    &CallThrough<decltype(epoxy_glCopyImageSubData)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCopyImageSubData>;
decltype(epoxy_glCreateBuffers) epoxy_glCreateBuffers =
    &CallThrough<decltype(epoxy_glCreateBuffers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateBuffers>;
decltype(epoxy_glCreateFramebuffers) epoxy_glCreateFramebuffers =
    &CallThrough<decltype(epoxy_glCreateFramebuffers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateFramebuffers>;
decltype(epoxy_glCreateProgram) epoxy_glCreateProgram =
    &CallThrough<decltype(epoxy_glCreateProgram)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateProgram>;
decltype(epoxy_glCreateSamplers) epoxy_glCreateSamplers =
    &CallThrough<decltype(epoxy_glCreateSamplers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateSamplers>;
decltype(epoxy_glCreateShader) epoxy_glCreateShader =
    &CallThrough<decltype(epoxy_glCreateShader)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateShader>;
decltype(epoxy_glCreateTextures) epoxy_glCreateTextures =
    &CallThrough<decltype(epoxy_glCreateTextures)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateTextures>;
decltype(epoxy_glCreateVertexArrays) epoxy_glCreateVertexArrays =
    &CallThrough<decltype(epoxy_glCreateVertexArrays)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glCreateVertexArrays>;
decltype(epoxy_glDebugMessageCallback) epoxy_glDebugMessageCallback =
    &CallThrough<decltype(epoxy_glDebugMessageCallback)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDebugMessageCallback>;
decltype(epoxy_glDeleteBuffers) epoxy_glDeleteBuffers =
    &CallThrough<decltype(epoxy_glDeleteBuffers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteBuffers>;
decltype(epoxy_glDeleteFramebuffers) epoxy_glDeleteFramebuffers =
    &CallThrough<decltype(epoxy_glDeleteFramebuffers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteFramebuffers>;
decltype(epoxy_glDeleteProgram) epoxy_glDeleteProgram =
    &CallThrough<decltype(epoxy_glDeleteProgram)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteProgram>;
decltype(epoxy_glDeleteSamplers) epoxy_glDeleteSamplers =
    &CallThrough<decltype(epoxy_glDeleteSamplers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteSamplers>;
decltype(epoxy_glDeleteShader) epoxy_glDeleteShader =
    &CallThrough<decltype(epoxy_glDeleteShader)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteShader>;
decltype(epoxy_glDeleteSync) epoxy_glDeleteSync =
    &CallThrough<decltype(epoxy_glDeleteSync)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteSync>;
decltype(epoxy_glDeleteTextures) epoxy_glDeleteTextures =
    &CallThrough<decltype(epoxy_glDeleteTextures)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteTextures>;
decltype(epoxy_glDeleteVertexArrays) epoxy_glDeleteVertexArrays =
    &CallThrough<decltype(epoxy_glDeleteVertexArrays)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDeleteVertexArrays>;
decltype(epoxy_glDepthRangeIndexed) epoxy_glDepthRangeIndexed =
    &CallThrough<decltype(epoxy_glDepthRangeIndexed)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDepthRangeIndexed>;
decltype(epoxy_glDetachShader) epoxy_glDetachShader =
    &CallThrough<decltype(epoxy_glDetachShader)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDetachShader>;
decltype(epoxy_glDisable) epoxy_glDisable =
    &CallThrough<decltype(epoxy_glDisable)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDisable>;
decltype(epoxy_glDisablei) epoxy_glDisablei =
    &CallThrough<decltype(epoxy_glDisablei)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDisablei>;
decltype(epoxy_glDrawArraysInstancedBaseInstance) epoxy_glDrawArraysInstancedBaseInstance =
    &CallThrough<decltype(epoxy_glDrawArraysInstancedBaseInstance)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDrawArraysInstancedBaseInstance>;
decltype(epoxy_glDrawElementsBaseVertex) epoxy_glDrawElementsBaseVertex =
    &CallThrough<decltype(epoxy_glDrawElementsBaseVertex)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDrawElementsBaseVertex>;
decltype(epoxy_glDrawElementsInstancedBaseVertexBaseInstance) epoxy_glDrawElementsInstancedBaseVertexBaseInstance =
    &CallThrough<decltype(epoxy_glDrawElementsInstancedBaseVertexBaseInstance)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glDrawElementsInstancedBaseVertexBaseInstance>;
decltype(epoxy_glEnable) epoxy_glEnable =
    &CallThrough<decltype(epoxy_glEnable)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glEnable>;
decltype(epoxy_glEnableVertexArrayAttrib) epoxy_glEnableVertexArrayAttrib =
    &CallThrough<decltype(epoxy_glEnableVertexArrayAttrib)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glEnableVertexArrayAttrib>;
decltype(epoxy_glEnableVertexAttribArray) epoxy_glEnableVertexAttribArray =
    &CallThrough<decltype(epoxy_glEnableVertexAttribArray)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glEnableVertexAttribArray>;
decltype(epoxy_glEnablei) epoxy_glEnablei =
    &CallThrough<decltype(epoxy_glEnablei)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glEnablei>;
decltype(epoxy_glFenceSync) epoxy_glFenceSync =
    &CallThrough<decltype(epoxy_glFenceSync)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glFenceSync>;
decltype(epoxy_glFinish) epoxy_glFinish =
    &CallThrough<decltype(epoxy_glFinish)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glFinish>;
decltype(epoxy_glFlush) epoxy_glFlush =
    &CallThrough<decltype(epoxy_glFlush)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glFlush>;
decltype(epoxy_glGenBuffers) epoxy_glGenBuffers =
    &CallThrough<decltype(epoxy_glGenBuffers)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGenBuffers>;
decltype(epoxy_glGenTextures) epoxy_glGenTextures =
    &CallThrough<decltype(epoxy_glGenTextures)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGenTextures>;
decltype(epoxy_glGenVertexArrays) epoxy_glGenVertexArrays =
    &CallThrough<decltype(epoxy_glGenVertexArrays)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGenVertexArrays>;
decltype(epoxy_glGetError) epoxy_glGetError =
    &CallThrough<decltype(epoxy_glGetError)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetError>;
decltype(epoxy_glGetGraphicsResetStatus) epoxy_glGetGraphicsResetStatus =
    &CallThrough<decltype(epoxy_glGetGraphicsResetStatus)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetGraphicsResetStatus>;
decltype(epoxy_glGetIntegerv) epoxy_glGetIntegerv =
    &CallThrough<decltype(epoxy_glGetIntegerv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetIntegerv>;
decltype(epoxy_glGetString) epoxy_glGetString =
    &CallThrough<decltype(epoxy_glGetString)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetString>;
decltype(epoxy_glGetNamedFramebufferAttachmentParameteriv) epoxy_glGetNamedFramebufferAttachmentParameteriv =
    &CallThrough<decltype(epoxy_glGetNamedFramebufferAttachmentParameteriv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetNamedFramebufferAttachmentParameteriv>;
decltype(epoxy_glGetProgramInfoLog) epoxy_glGetProgramInfoLog =
    &CallThrough<decltype(epoxy_glGetProgramInfoLog)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetProgramInfoLog>;
decltype(epoxy_glGetProgramiv) epoxy_glGetProgramiv =
    &CallThrough<decltype(epoxy_glGetProgramiv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetProgramiv>;
decltype(epoxy_glGetShaderInfoLog) epoxy_glGetShaderInfoLog =
    &CallThrough<decltype(epoxy_glGetShaderInfoLog)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetShaderInfoLog>;
decltype(epoxy_glGetShaderiv) epoxy_glGetShaderiv =
    &CallThrough<decltype(epoxy_glGetShaderiv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetShaderiv>;
decltype(epoxy_glGetTextureParameteriv) epoxy_glGetTextureParameteriv =
    &CallThrough<decltype(epoxy_glGetTextureParameteriv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetTextureParameteriv>;
decltype(epoxy_glGetTextureSubImage) epoxy_glGetTextureSubImage =
    &CallThrough<decltype(epoxy_glGetTextureSubImage)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetTextureSubImage>;
decltype(epoxy_glGetUniformLocation) epoxy_glGetUniformLocation =
    &CallThrough<decltype(epoxy_glGetUniformLocation)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glGetUniformLocation>;
decltype(epoxy_glIsBuffer) epoxy_glIsBuffer =
    &CallThrough<decltype(epoxy_glIsBuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glIsBuffer>;
decltype(epoxy_glIsEnabled) epoxy_glIsEnabled =
    &CallThrough<decltype(epoxy_glIsEnabled)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glIsEnabled>;
decltype(epoxy_glIsTexture) epoxy_glIsTexture =
    &CallThrough<decltype(epoxy_glIsTexture)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glIsTexture>;
decltype(epoxy_glLinkProgram) epoxy_glLinkProgram =
    &CallThrough<decltype(epoxy_glLinkProgram)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glLinkProgram>;
decltype(epoxy_glMapNamedBufferRange) epoxy_glMapNamedBufferRange =
    &CallThrough<decltype(epoxy_glMapNamedBufferRange)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glMapNamedBufferRange>;
decltype(epoxy_glNamedBufferStorage) epoxy_glNamedBufferStorage =
    &CallThrough<decltype(epoxy_glNamedBufferStorage)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glNamedBufferStorage>;
decltype(epoxy_glNamedBufferSubData) epoxy_glNamedBufferSubData =
    &CallThrough<decltype(epoxy_glNamedBufferSubData)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glNamedBufferSubData>;
decltype(epoxy_glNamedFramebufferTexture) epoxy_glNamedFramebufferTexture =
    &CallThrough<decltype(epoxy_glNamedFramebufferTexture)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glNamedFramebufferTexture>;
decltype(epoxy_glObjectLabel) epoxy_glObjectLabel =
    &CallThrough<decltype(epoxy_glObjectLabel)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glObjectLabel>;
decltype(epoxy_glPixelStorei) epoxy_glPixelStorei =
    &CallThrough<decltype(epoxy_glPixelStorei)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glPixelStorei>;
decltype(epoxy_glProgramUniform4fv) epoxy_glProgramUniform4fv =
    &CallThrough<decltype(epoxy_glProgramUniform4fv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glProgramUniform4fv>;
decltype(epoxy_glSamplerParameterf) epoxy_glSamplerParameterf =
    &CallThrough<decltype(epoxy_glSamplerParameterf)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glSamplerParameterf>;
decltype(epoxy_glSamplerParameteri) epoxy_glSamplerParameteri =
    &CallThrough<decltype(epoxy_glSamplerParameteri)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glSamplerParameteri>;
decltype(epoxy_glScissor) epoxy_glScissor =
    &CallThrough<decltype(epoxy_glScissor)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glScissor>;
decltype(epoxy_glShaderSource) epoxy_glShaderSource =
    &CallThrough<decltype(epoxy_glShaderSource)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glShaderSource>;
decltype(epoxy_glTexImage2D) epoxy_glTexImage2D =
    &CallThrough<decltype(epoxy_glTexImage2D)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTexImage2D>;
decltype(epoxy_glTexParameteri) epoxy_glTexParameteri =
    &CallThrough<decltype(epoxy_glTexParameteri)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTexParameteri>;
decltype(epoxy_glTexParameteriv) epoxy_glTexParameteriv =
    &CallThrough<decltype(epoxy_glTexParameteriv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTexParameteriv>;
decltype(epoxy_glTexSubImage2D) epoxy_glTexSubImage2D =
    &CallThrough<decltype(epoxy_glTexSubImage2D)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTexSubImage2D>;
decltype(epoxy_glTextureBuffer) epoxy_glTextureBuffer =
    &CallThrough<decltype(epoxy_glTextureBuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureBuffer>;
decltype(epoxy_glTextureParameteri) epoxy_glTextureParameteri =
    &CallThrough<decltype(epoxy_glTextureParameteri)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureParameteri>;
decltype(epoxy_glTextureStorage2D) epoxy_glTextureStorage2D =
    &CallThrough<decltype(epoxy_glTextureStorage2D)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureStorage2D>;
decltype(epoxy_glTextureStorage3D) epoxy_glTextureStorage3D =
    &CallThrough<decltype(epoxy_glTextureStorage3D)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureStorage3D>;
decltype(epoxy_glTextureSubImage2D) epoxy_glTextureSubImage2D =
    &CallThrough<decltype(epoxy_glTextureSubImage2D)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureSubImage2D>;
decltype(epoxy_glTextureSubImage3D) epoxy_glTextureSubImage3D =
    &CallThrough<decltype(epoxy_glTextureSubImage3D)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureSubImage3D>;
decltype(epoxy_glTextureView) epoxy_glTextureView =
    &CallThrough<decltype(epoxy_glTextureView)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glTextureView>;
decltype(epoxy_glUniform1i) epoxy_glUniform1i =
    &CallThrough<decltype(epoxy_glUniform1i)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glUniform1i>;
decltype(epoxy_glUniformMatrix4fv) epoxy_glUniformMatrix4fv =
    &CallThrough<decltype(epoxy_glUniformMatrix4fv)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glUniformMatrix4fv>;
decltype(epoxy_glUnmapNamedBuffer) epoxy_glUnmapNamedBuffer =
    &CallThrough<decltype(epoxy_glUnmapNamedBuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glUnmapNamedBuffer>;
decltype(epoxy_glUseProgram) epoxy_glUseProgram =
    &CallThrough<decltype(epoxy_glUseProgram)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glUseProgram>;
decltype(epoxy_glVertexArrayAttribBinding) epoxy_glVertexArrayAttribBinding =
    &CallThrough<decltype(epoxy_glVertexArrayAttribBinding)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glVertexArrayAttribBinding>;
decltype(epoxy_glVertexArrayAttribFormat) epoxy_glVertexArrayAttribFormat =
    &CallThrough<decltype(epoxy_glVertexArrayAttribFormat)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glVertexArrayAttribFormat>;
decltype(epoxy_glVertexArrayElementBuffer) epoxy_glVertexArrayElementBuffer =
    &CallThrough<decltype(epoxy_glVertexArrayElementBuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glVertexArrayElementBuffer>;
decltype(epoxy_glVertexArrayVertexBuffer) epoxy_glVertexArrayVertexBuffer =
    &CallThrough<decltype(epoxy_glVertexArrayVertexBuffer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glVertexArrayVertexBuffer>;
decltype(epoxy_glVertexAttribPointer) epoxy_glVertexAttribPointer =
    &CallThrough<decltype(epoxy_glVertexAttribPointer)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glVertexAttribPointer>;
decltype(epoxy_glViewport) epoxy_glViewport =
    &CallThrough<decltype(epoxy_glViewport)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glViewport>;
decltype(epoxy_glViewportIndexedf) epoxy_glViewportIndexedf =
    &CallThrough<decltype(epoxy_glViewportIndexedf)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_glViewportIndexedf>;
decltype(epoxy_eglBindAPI) epoxy_eglBindAPI =
    &CallThrough<decltype(epoxy_eglBindAPI)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglBindAPI>;
decltype(epoxy_eglChooseConfig) epoxy_eglChooseConfig =
    &CallThrough<decltype(epoxy_eglChooseConfig)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglChooseConfig>;
decltype(epoxy_eglCreateContext) epoxy_eglCreateContext =
    &CallThrough<decltype(epoxy_eglCreateContext)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglCreateContext>;
decltype(epoxy_eglDestroyContext) epoxy_eglDestroyContext =
    &CallThrough<decltype(epoxy_eglDestroyContext)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglDestroyContext>;
decltype(epoxy_eglGetCurrentContext) epoxy_eglGetCurrentContext =
    &CallThrough<decltype(epoxy_eglGetCurrentContext)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglGetCurrentContext>;
decltype(epoxy_eglGetError) epoxy_eglGetError =
    &CallThrough<decltype(epoxy_eglGetError)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglGetError>;
decltype(epoxy_eglGetPlatformDisplayEXT) epoxy_eglGetPlatformDisplayEXT =
    &CallThrough<decltype(epoxy_eglGetPlatformDisplayEXT)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglGetPlatformDisplayEXT>;
decltype(epoxy_eglInitialize) epoxy_eglInitialize =
    &CallThrough<decltype(epoxy_eglInitialize)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglInitialize>;
decltype(epoxy_eglMakeCurrent) epoxy_eglMakeCurrent =
    &CallThrough<decltype(epoxy_eglMakeCurrent)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglMakeCurrent>;
decltype(epoxy_eglReleaseThread) epoxy_eglReleaseThread =
    &CallThrough<decltype(epoxy_eglReleaseThread)>::call<quoril::SystemLibrary::Epoxy, k_epoxy_eglReleaseThread>;
