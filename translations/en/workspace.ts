<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>workspace</name>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>%@ · Velotide</source>
        <translation>%@ · Velotide</translation>
    </message>
    <message>
        <source>%@-镜头%@.png</source>
        <translation>%@-Shot%@.png</translation>
    </message>
    <message>
        <source>%lld 个拍摄日</source>
        <translation>%lld shoot days</translation>
    </message>
    <message>
        <source>←→ 切换参考图</source>
        <translation>←→ switch reference image</translation>
    </message>
    <message>
        <source>↑↓ 切换镜头</source>
        <translation>↑↓ switch shot</translation>
    </message>
    <message>
        <source>「%@」会从全队的表格里移除。已填写的内容会保留，之后重新添加同名列不会恢复它们。</source>
        <translation>“%@” will be removed from the whole team's table. Values already entered are kept, but adding a column with the same name later will not bring them back.</translation>
    </message>
    <message>
        <source>下载卡片</source>
        <translation>Download card</translation>
    </message>
    <message>
        <source>下载镜头卡片</source>
        <translation>Download shot card</translation>
    </message>
    <message>
        <source>中景</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。</source>
        <translation>You can only view this project: you can browse but not add or change %@. To edit, ask the project owner to change your permission.</translation>
    </message>
    <message>
        <source>你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。</source>
        <translation>You can change shot statuses in this project, but not add or change %@. To edit, ask the project owner to change your permission.</translation>
    </message>
    <message>
        <source>全屏</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>全景</source>
        <translation>Wide</translation>
    </message>
    <message>
        <source>分镜板</source>
        <translation>Storyboard</translation>
    </message>
    <message>
        <source>列</source>
        <translation>Columns</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>删除列</source>
        <translation>Delete Column</translation>
    </message>
    <message>
        <source>删除这一列？</source>
        <translation>Delete this column?</translation>
    </message>
    <message>
        <source>删除镜头</source>
        <translation>Delete Shot</translation>
    </message>
    <message>
        <source>加镜头</source>
        <translation>Add Shot</translation>
    </message>
    <message>
        <source>升降</source>
        <translation>Crane</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>台词</source>
        <translation>Dialogue</translation>
    </message>
    <message>
        <source>固定</source>
        <translation>Static</translation>
    </message>
    <message>
        <source>在上方插入镜头</source>
        <translation>Insert Shot Above</translation>
    </message>
    <message>
        <source>在下方插入镜头</source>
        <translation>Insert Shot Below</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>复制镜头</source>
        <translation>Duplicate Shot</translation>
    </message>
    <message>
        <source>夜景</source>
        <translation>Night</translation>
    </message>
    <message>
        <source>大特写</source>
        <translation>Extreme close-up</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>完成选择</source>
        <translation>Finish selecting</translation>
    </message>
    <message>
        <source>实拍记录</source>
        <translation>Take notes</translation>
    </message>
    <message>
        <source>已选 %lld 项</source>
        <translation>%lld selected</translation>
    </message>
    <message>
        <source>当前操作无法完成，请刷新权限后重试。</source>
        <translation>This action could not be completed. Refresh your permissions and try again.</translation>
    </message>
    <message>
        <source>手持</source>
        <translation>Handheld</translation>
    </message>
    <message>
        <source>批量设状态</source>
        <translation>Set status for all</translation>
    </message>
    <message>
        <source>拉</source>
        <translation>Pull out</translation>
    </message>
    <message>
        <source>拍摄备注 / 机位</source>
        <translation>Shooting notes / Camera</translation>
    </message>
    <message>
        <source>拍摄计划</source>
        <translation>Schedule</translation>
    </message>
    <message>
        <source>拍摄计划定位</source>
        <translation>From the schedule</translation>
    </message>
    <message>
        <source>推</source>
        <translation>Push in</translation>
    </message>
    <message>
        <source>摇</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>改状态</source>
        <translation>Change Status</translation>
    </message>
    <message>
        <source>新列</source>
        <translation>New Column</translation>
    </message>
    <message>
        <source>无参考图</source>
        <translation>No reference image</translation>
    </message>
    <message>
        <source>无法添加参考图</source>
        <translation>Couldn't add reference image</translation>
    </message>
    <message>
        <source>无法粘贴参考图</source>
        <translation>Couldn't paste reference image</translation>
    </message>
    <message>
        <source>日出</source>
        <translation>Sunrise</translation>
    </message>
    <message>
        <source>日景</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>未填写</source>
        <translation>Not filled in</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message numerus="yes">
        <source>查看 %lld 条评论</source>
        <translation>
            <numerusform>View %lld comment</numerusform>
            <numerusform>View %lld comments</numerusform>
        </translation>
    </message>
    <message>
        <source>查看镜头卡片</source>
        <translation>View Shot Card</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>每个项目最多 10 个自定义列。</source>
        <translation>A project can have at most 10 custom columns.</translation>
    </message>
    <message>
        <source>没有编辑权限</source>
        <translation>No permission to edit</translation>
    </message>
    <message>
        <source>添加列</source>
        <translation>Add Column</translation>
    </message>
    <message>
        <source>添加评论</source>
        <translation>Add Comment</translation>
    </message>
    <message>
        <source>灵感板</source>
        <translation>Idea Board</translation>
    </message>
    <message>
        <source>特写</source>
        <translation>Close-up</translation>
    </message>
    <message>
        <source>环绕</source>
        <translation>Orbit</translation>
    </message>
    <message>
        <source>画面</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>画面内容</source>
        <translation>Picture content</translation>
    </message>
    <message>
        <source>知道了</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>移</source>
        <translation>Track</translation>
    </message>
    <message>
        <source>空格关闭</source>
        <translation>Space to close</translation>
    </message>
    <message>
        <source>筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>筛选 / 排序镜头</source>
        <translation>Filter / sort shots</translation>
    </message>
    <message>
        <source>编辑选项</source>
        <translation>Edit Options</translation>
    </message>
    <message>
        <source>自定义列没有保存</source>
        <translation>Custom column not saved</translation>
    </message>
    <message>
        <source>表格</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>评论</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>跟</source>
        <translation>Follow</translation>
    </message>
    <message>
        <source>近景</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>返回拍摄计划</source>
        <translation>Back to schedule</translation>
    </message>
    <message>
        <source>远景</source>
        <translation>Extreme wide</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>选择显示的列 / 字段</source>
        <translation>Choose columns / fields to show</translation>
    </message>
    <message>
        <source>选择：勾选镜头后改状态、加标签、移动、复制或删除</source>
        <translation>Select: check shots, then change status, add tags, move, duplicate or delete</translation>
    </message>
    <message>
        <source>通告单</source>
        <translation>Call Sheet</translation>
    </message>
    <message>
        <source>重命名列</source>
        <translation>Rename Column</translation>
    </message>
    <message>
        <source>镜号</source>
        <translation>Shot</translation>
    </message>
    <message>
        <source>镜号 </source>
        <translation>Shot </translation>
    </message>
    <message>
        <source>镜号 %@</source>
        <translation>Shot %@</translation>
    </message>
    <message>
        <source>镜头</source>
        <translation>Shot</translation>
    </message>
    <message>
        <source>镜头 %@</source>
        <translation>Shot %@</translation>
    </message>
    <message>
        <source>镜头内容</source>
        <translation>shot content</translation>
    </message>
    <message>
        <source>镜头卡片没有保存：%@</source>
        <translation>Shot card not saved: %@</translation>
    </message>
    <message>
        <source>镜头卡片没有导出</source>
        <translation>Shot card not exported</translation>
    </message>
    <message>
        <source>镜头卡片没能生成，请重试。</source>
        <translation>The shot card could not be made. Please try again.</translation>
    </message>
    <message>
        <source>黄昏</source>
        <translation>Dusk</translation>
    </message>
    <message>
        <source>（未填写画面内容）</source>
        <translation>(No picture content)</translation>
    </message>
    <message>
        <source>＋%lld</source>
        <translation>+%lld</translation>
    </message>
</context>
</TS>
