<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>editing</name>
    <message>
        <source>正在准备</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>正在上传</source>
        <translation>Uploading</translation>
    </message>
    <message>
        <source>正在压缩 GIF</source>
        <translation>Compressing GIF</translation>
    </message>
    <message>
        <source>请先复制一张图片，或在文件管理器中复制图片文件。</source>
        <translation>Copy an image first, or copy image files in your file manager.</translation>
    </message>
    <message>
        <source>每个镜头最多可以添加 9 张参考图。</source>
        <translation>A shot can have at most 9 reference images.</translation>
    </message>
    <message>
        <source>图片没有成功上传，请检查网络后重试。</source>
        <translation>The image was not uploaded. Check your network and try again.</translation>
    </message>
    <message>
        <source>%lld 张图片中已添加 %lld 张，其余的没有成功添加。</source>
        <translation>Images: %lld. Added: %lld; the others could not be added.</translation>
    </message>
    <message>
        <source>%lld 张图片中已上传 %lld 张，其余的会在网络恢复后上传。</source>
        <translation>Images: %lld. Uploaded: %lld; the others will upload when the network is back.</translation>
    </message>
    <message>
        <source>图片已添加，网络恢复后会自动上传。</source>
        <translation>Image added; it will upload when the network is back.</translation>
    </message>
    <message>
        <source>改状态</source>
        <translation>Change Status</translation>
    </message>
    <message>
        <source>改标签</source>
        <translation>Change Tags</translation>
    </message>
    <message>
        <source>调整顺序</source>
        <translation>Reorder</translation>
    </message>
    <message>
        <source>加镜头</source>
        <translation>Add Shot</translation>
    </message>
    <message>
        <source>插入镜头</source>
        <translation>Insert Shot</translation>
    </message>
    <message>
        <source>复制镜头</source>
        <translation>Duplicate Shot</translation>
    </message>
    <message>
        <source>删除镜头</source>
        <translation>Delete Shot</translation>
    </message>
    <message>
        <source>删除参考图</source>
        <translation>Delete Reference Image</translation>
    </message>
    <message>
        <source>设为封面</source>
        <translation>Set as Cover</translation>
    </message>
    <message numerus="yes">
        <source>已复制 %lld 个镜头到「%@」</source>
        <translation>
            <numerusform>Copied %lld shot to “%@”</numerusform>
            <numerusform>Copied %lld shots to “%@”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已复制 %lld 个镜头到「%@」，%lld 张参考图未能复制</source>
        <translation>
            <numerusform>Copied %lld shot to “%@”; reference images not copied: %lld</numerusform>
            <numerusform>Copied %lld shots to “%@”; reference images not copied: %lld</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>没有「%@」的编辑权限，%lld 个镜头未能复制</source>
        <translation>
            <numerusform>No editing rights in “%@”; %lld shot was not copied</numerusform>
            <numerusform>No editing rights in “%@”; %lld shots were not copied</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已复制 %lld 个镜头到「%@」，%lld 个镜头因没有编辑权限未能复制</source>
        <translation>
            <numerusform>Copied %lld shot to “%@”; not copied for lack of editing rights: %lld</numerusform>
            <numerusform>Copied %lld shots to “%@”; not copied for lack of editing rights: %lld</numerusform>
        </translation>
    </message>
    <message>
        <source>移除标签 </source>
        <translation>Remove tag </translation>
    </message>
    <message>
        <source>添加“</source>
        <translation>Add “</translation>
    </message>
    <message>
        <source>不再推荐</source>
        <translation>Don't suggest again</translation>
    </message>
    <message>
        <source>输入标签时，只会推荐项目里正在使用的标签和 A-Roll、B-Roll；输入文字后也会推荐你其他项目里正在使用的匹配标签。在候选里点「×」可以不再推荐某个标签，已经打在镜头上的标签不受影响。</source>
        <translation>While you type a tag, only the tags in use in the project and A-Roll, B-Roll are suggested; once you type text, matching tags in use in your other projects are suggested too. Click “×” on a suggestion to stop suggesting that tag; tags already on shots are not affected.</translation>
    </message>
    <message>
        <source>已隐藏的标签</source>
        <translation>Hidden Tags</translation>
    </message>
    <message>
        <source>恢复推荐</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>没有隐藏的标签。</source>
        <translation>No hidden tags.</translation>
    </message>
    <message>
        <source>加载中…</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>已恢复推荐「%@」</source>
        <translation>“%@” will be suggested again</translation>
    </message>
    <message>
        <source>恢复失败，请稍后重试</source>
        <translation>Could not restore. Try again later.</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>选择参考图</source>
        <translation>Choose Reference Images</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>无法读取这个图片文件，它可能已损坏。</source>
        <translation>This image file cannot be read; it may be damaged.</translation>
    </message>
</context>
</TS>
