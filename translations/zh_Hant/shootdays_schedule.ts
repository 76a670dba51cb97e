<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_Hant" sourcelanguage="zh_CN">
<context>
    <name>shootdays_schedule</name>
    <message>
        <source> 开拍</source>
        <translation> 開拍</translation>
    </message>
    <message>
        <source>%@-拍摄计划.pdf</source>
        <translation>%@-拍攝計畫.pdf</translation>
    </message>
    <message>
        <source>%lld 镜 · %@</source>
        <translation>%lld 鏡 · %@</translation>
    </message>
    <message>
        <source>%lld 镜 · 时长未填</source>
        <translation>%lld 鏡 · 時長未填</translation>
    </message>
    <message>
        <source>SHOOTING SCHEDULE</source>
        <translation>SHOOTING SCHEDULE</translation>
    </message>
    <message>
        <source>全部完成</source>
        <translation>全部完成</translation>
    </message>
    <message>
        <source>到「表格」里加镜头并填写拍摄场景，这里会自动按场景生成计划。</source>
        <translation>到「表格」新增鏡頭並填寫拍攝場景，這裡會自動依場景產生計畫。</translation>
    </message>
    <message>
        <source>含未排场景</source>
        <translation>含未排場景</translation>
    </message>
    <message>
        <source>在分镜板定位这个镜头</source>
        <translation>在分鏡板找到這個鏡頭</translation>
    </message>
    <message>
        <source>场景</source>
        <translation>場景</translation>
    </message>
    <message>
        <source>场景列表 · %lld 个场景</source>
        <translation>場景列表 · %lld 個場景</translation>
    </message>
    <message>
        <source>场景数</source>
        <translation>場景數</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>客户</source>
        <translation>客戶</translation>
    </message>
    <message>
        <source>导出于 %@</source>
        <translation>匯出於 %@</translation>
    </message>
    <message>
        <source>已填时长合计</source>
        <translation>已填時長合計</translation>
    </message>
    <message>
        <source>已拍 %lld/%lld</source>
        <translation>已拍 %lld/%lld</translation>
    </message>
    <message>
        <source>拍摄计划</source>
        <translation>拍攝計畫</translation>
    </message>
    <message>
        <source>拍摄顺序</source>
        <translation>拍攝順序</translation>
    </message>
    <message>
        <source>按拍摄顺序</source>
        <translation>依拍攝順序</translation>
    </message>
    <message>
        <source>排序</source>
        <translation>排序</translation>
    </message>
    <message>
        <source>时长未填</source>
        <translation>時長未填</translation>
    </message>
    <message>
        <source>约 </source>
        <translation>約 </translation>
    </message>
    <message>
        <source>还没有镜头</source>
        <translation>還沒有鏡頭</translation>
    </message>
    <message>
        <source>镜头</source>
        <translation>鏡頭</translation>
    </message>
    <message>
        <source>镜头数</source>
        <translation>鏡頭數</translation>
    </message>
    <message>
        <source>预估总时长</source>
        <translation>預估總時長</translation>
    </message>
    <message>
        <source>（未填写画面内容）</source>
        <translation>（未填寫畫面內容）</translation>
    </message>
    <message>
        <source>（续）</source>
        <translation>（續）</translation>
    </message>
</context>
</TS>
