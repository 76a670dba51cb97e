# Translations of the shooting schedule (area shootdays_schedule) and of the
# share sheet's plan PDF (area export); written when the schedule lands.
import html
S = {
 '场景': ('Scenes', '場景'),
 '镜头': ('Shots', '鏡頭'),
 '预估总时长': ('Estimated total', '預估總時長'),
 '已拍 %lld/%lld': ('Shot %lld/%lld', '已拍 %lld/%lld'),
 '场景列表 · %lld 个场景': ('Scenes · %lld', '場景列表 · %lld 個場景'),
 '排序': ('Reorder', '排序'),
 '完成': ('Done', '完成'),
 '全部完成': ('All done', '全部完成'),
 '%lld 镜 · %@': ('%lld shots · %@', '%lld 鏡 · %@'),
 '%lld 镜 · 时长未填': ('%lld shots · no duration', '%lld 鏡 · 時長未填'),
 '还没有镜头': ('No shots yet', '還沒有鏡頭'),
 '到「表格」里加镜头并填写拍摄场景，这里会自动按场景生成计划。': ('Add shots in the table and fill in their locations; the plan is built here by scene.', '到「表格」裡新增鏡頭並填寫拍攝場景，這裡會自動依場景產生計畫。'),
 '在分镜板定位这个镜头': ('Show this shot on the board', '在分鏡板定位這個鏡頭'),
 '（未填写画面内容）': ('(no picture content)', '（未填寫畫面內容）'),
 ' 开拍': (' start of shooting', ' 開拍'),
 '拍摄顺序': ('Shooting order', '拍攝順序'),
 '场景数': ('SCENES', '場景數'),
 '按拍摄顺序': ('in shooting order', '依拍攝順序'),
 '镜头数': ('SHOTS', '鏡頭數'),
 '含未排场景': ('unscheduled included', '含未排場景'),
 '已填时长合计': ('durations filled in', '已填時長合計'),
 '客户': ('CLIENT', '客戶'),
 '约 ': ('about ', '約 '),
 '时长未填': ('no duration', '時長未填'),
 '（续）': (' (continued)', '（續）'),
 '%@-拍摄计划.pdf': ('%@-Shooting plan.pdf', '%@-拍攝計畫.pdf'),
 '未填写场景': ('No location', '未填寫場景'),
}
E = {
 '拍摄计划 PDF': ('Shooting plan PDF', '拍攝計畫 PDF'),
 '拍摄计划 PDF 生成失败，请重试': ('The shooting plan PDF could not be made. Please try again.', '拍攝計畫 PDF 產生失敗，請重試'),
}
def write(d, area):
    for lang, idx in (('en', 0), ('zh_Hant', 1)):
        out = ['<?xml version="1.0" encoding="utf-8"?>', '<!DOCTYPE TS>', f'<TS version="2.1" language="{lang}">', '    <context>', '        <name>Korvana</name>']
        for k in sorted(d):
            out += ['        <message>', f'            <source>{html.escape(k, quote=False)}</source>', f'            <translation>{html.escape(d[k][idx], quote=False)}</translation>', '        </message>']
        out += ['    </context>', '</TS>', '']
        open(f'/work/wt/collab/translations/{lang}/{area}.ts', 'w').write('\n'.join(out))
write(S, 'shootdays_schedule')
write(E, 'export')
