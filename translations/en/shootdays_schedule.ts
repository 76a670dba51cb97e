<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>shootdays_schedule</name>
    <message>
        <source> 开拍</source>
        <translation> · shooting starts</translation>
    </message>
    <message>
        <source>%@-拍摄计划.pdf</source>
        <translation>%@-Shooting schedule.pdf</translation>
    </message>
    <message>
        <source>%lld 镜 · %@</source>
        <translation>Shots: %lld · %@</translation>
    </message>
    <message>
        <source>%lld 镜 · 时长未填</source>
        <translation>Shots: %lld · no durations</translation>
    </message>
    <message>
        <source>SHOOTING SCHEDULE</source>
        <translation>SHOOTING SCHEDULE</translation>
    </message>
    <message>
        <source>全部完成</source>
        <translation>All done</translation>
    </message>
    <message>
        <source>到「表格」里加镜头并填写拍摄场景，这里会自动按场景生成计划。</source>
        <translation>Add shots in the Table and fill in their locations; the plan is built here by location.</translation>
    </message>
    <message>
        <source>含未排场景</source>
        <translation>unscheduled included</translation>
    </message>
    <message>
        <source>在分镜板定位这个镜头</source>
        <translation>Show this shot on the board</translation>
    </message>
    <message>
        <source>场景</source>
        <translation>Locations</translation>
    </message>
    <message>
        <source>场景列表 · %lld 个场景</source>
        <translation>Locations · %lld</translation>
    </message>
    <message>
        <source>场景数</source>
        <translation>Locations</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>客户</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>导出于 %@</source>
        <translation>Exported %@</translation>
    </message>
    <message>
        <source>已填时长合计</source>
        <translation>durations filled in</translation>
    </message>
    <message>
        <source>已拍 %lld/%lld</source>
        <translation>Filmed %lld/%lld</translation>
    </message>
    <message>
        <source>拍摄计划</source>
        <translation>Shooting schedule</translation>
    </message>
    <message>
        <source>拍摄顺序</source>
        <translation>Shooting order</translation>
    </message>
    <message>
        <source>按拍摄顺序</source>
        <translation>in shooting order</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>Reorder</translation>
    </message>
    <message>
        <source>时长未填</source>
        <translation>no durations</translation>
    </message>
    <message>
        <source>约 </source>
        <translation>about </translation>
    </message>
    <message>
        <source>还没有镜头</source>
        <translation>No shots yet</translation>
    </message>
    <message>
        <source>镜头</source>
        <translation>Shots</translation>
    </message>
    <message>
        <source>镜头数</source>
        <translation>Shots</translation>
    </message>
    <message>
        <source>预估总时长</source>
        <translation>Estimated total</translation>
    </message>
    <message>
        <source>（未填写画面内容）</source>
        <translation>(No picture content)</translation>
    </message>
    <message>
        <source>（续）</source>
        <translation> (continued)</translation>
    </message>
</context>
</TS>
